/*
 * Runs list windows whose columns and rows come from a data provider. A registered factory makes
 * the provider and the window, attaches one to the other and then has the window do its first
 * read. From there the window keeps a text copy of the rows and shows only that copy, while clicks
 * and menu choices go back to the provider. Update requests just set atomic flags, which the next
 * idle turn acts on. When a window goes, what its provider saves stays in a layout shared by the
 * whole process, under the window's name.
 */
#include "platform/ide/corvane_listwindow.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/ide/corvane_dialogs.h"

namespace {
// Never destroyed, like the desktop: windows that modules close as they
// unload save their content here after static destruction has begun.
std::mutex& LayoutMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Callers hold LayoutMutex while they look up or clear entries.
std::map<std::string, IfContentStorage>& Layout() {
    static auto* layout = new std::map<std::string, IfContentStorage>;
    return *layout;
}

// The desktop's factory of a registered list window.
class ListWindowFactory : public IfPersistentDockWndFactory {
public:
    // The provider factory is borrowed, not owned, and is called again for each new window, so it
    // must outlive this object.
    ListWindowFactory(IfListWindowDataProviderFactory* factory, IfListWindowMaker maker)
        : IfPersistentDockWndFactory(factory->GetPersistentName(), IfPreferedPos()), factory_(factory), maker_(maker) {}
    IfShownWindow* CreateContent() override {
        IfListWindowDataProvider* provider = factory_->CreateProvider();
        if (!provider) return nullptr;
        IfListWindow* window = maker_ ? maker_() : nullptr;
        if (!window) {
            // No window has taken the provider yet, so it has to be deleted here.
            delete provider;
            return nullptr;
        }
        // Ownership of the provider passes to the window. This must come before OnInitialUpdate,
        // which does nothing without a provider.
        window->Attach(provider, factory_->GetPersistentName(), factory_->GetTitle());
        window->OnInitialUpdate();
        return window;
    }
    IfListWindowDataProviderFactory* Factory() const { return factory_; }

private:
    IfListWindowDataProviderFactory* factory_;
    IfListWindowMaker maker_;
};

// Opens a window of the factory with its command.
class OpenCommand : public IfGlobalCmdTarget {
public:
    OpenCommand(unsigned id, ListWindowFactory* factory) : id_(id), factory_(factory) {}
    bool OnCommand(unsigned id) override {
        if (id != id_) return false;
        // With a window already visible no second one is made, yet the command still counts as
        // handled.
        if (!IfDesktop::Instance().FactoryHasVisibleWindows(factory_)) IfDesktop::Instance().CreateWnd(factory_);
        return true;
    }
    bool OnUpdateCommand(IfCmdUI& ui) override {
        if (ui.m_nID != id_) return false;
        ui.Enable(true);
        ui.SetCheck(IfDesktop::Instance().FactoryHasVisibleWindows(factory_) ? 1 : 0);
        return true;
    }

private:
    unsigned id_;
    ListWindowFactory* factory_;
};

// The command keeps a raw pointer to the factory. Members go in reverse order, so the command is
// destroyed first.
struct Registration {
    std::unique_ptr<ListWindowFactory> factory;
    std::unique_ptr<OpenCommand> command;
};
std::vector<Registration>& Registrations() {
    static std::vector<Registration> registrations;
    return registrations;
}
}  // namespace

// --- content storage

void IfContentStorage::Save(int kind, const std::string& key, int value) { values_[key] = {kind, value}; }

bool IfContentStorage::Load(const std::string& key, int& value, int def) const {
    auto it = values_.find(key);
    value = it == values_.end() ? def : it->second.second;
    return it != values_.end();
}

int IfContentStorage::KindOf(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? -1 : it->second.first;
}

// The lock covers the lookup only. A new name gets an empty entry, and the reference stays valid
// while other names are added, because map entries don't move; IfForgetLayoutContents ends it.
IfContentStorage& IfLayoutContent(const std::string& windowName) {
    std::lock_guard<std::mutex> lock(LayoutMutex());
    return Layout()[windowName];
}

void IfForgetLayoutContents() {
    std::lock_guard<std::mutex> lock(LayoutMutex());
    Layout().clear();
}

std::string IfTreeCell(const std::string& prefix, const std::string& text) { return prefix + " " + text; }

// --- provider

void IfListWindowDataProvider::RequestUpdate(bool full) {
    if (IfListWindow* window = window_.load()) window->MarkForUpdate(full);
}

// Sets the row without calling Selection, so a provider that reports its own selection isn't
// called back.
void IfListWindowDataProvider::SelectionUpdate(int row) {
    if (IfListWindow* window = window_.load()) window->SetSelectedRow(row);
}

// --- window

IfListWindow::IfListWindow() : IfIdleChore(false) {}

IfListWindow::~IfListWindow() {
    if (provider_) {
        // A window that never got as far as restoring its content must not save, or it would
        // overwrite what the layout kept from an earlier one.
        if (initialised_ && !name_.empty()) provider_->SaveContent(IfLayoutContent(name_));
        // Cleared before the provider is deleted, so that a RequestUpdate from its destructor
        // finds no window.
        provider_->window_ = nullptr;
        provider_.reset();
    }
}

void IfListWindow::Attach(IfListWindowDataProvider* provider, const std::string& name, const std::string& title) {
    provider_.reset(provider);
    name_ = name;
    title_ = title;
    if (provider_) provider_->window_ = this;
}

void IfListWindow::OnInitialUpdate() {
    if (!provider_) return;
    // Restored before the first read, so the rows already reflect the kept content.
    provider_->RestoreContent(IfLayoutContent(name_));
    initialised_ = true;
    Update(true);
}

void IfListWindow::MarkForUpdate(bool full) {
    // The full flag is set first: an idle turn that sees updateWanted_ then also finds the wish
    // for columns.
    if (full) fullWanted_ = true;
    updateWanted_ = true;
}

void IfListWindow::Update(bool full) {
    if (!provider_) return;
    // Cleared before reading, so a request that arrives meanwhile sets it again and gets its own
    // idle turn.
    updateWanted_ = false;
    // The exchange stands on the left so that it runs even when full is already true; otherwise
    // the old request would stay pending.
    full = fullWanted_.exchange(false) || full;
    // The provider may rebuild its rows here, so the row count is asked for only afterwards.
    provider_->AboutToUpdate();
    if (full || columns_.empty()) {
        columns_.clear();
        provider_->GetColumns(columns_);
    }
    rows_.clear();
    const int count = provider_->GetRowCount();
    for (int row = 0; row < count; ++row) {
        std::vector<std::wstring> cells;
        // A row that yields no cells still takes its place, which keeps the window's row numbers
        // equal to the provider's.
        provider_->GetRow(row, cells);
        std::vector<std::string> shown;
        for (const std::wstring& cell : cells) shown.push_back(DrawGraphCell(IfU2M(cell)));
        rows_.push_back(std::move(shown));
    }
    // The selection is a row number, not a key: with row 4 selected and 3 rows left it becomes
    // none, and the provider isn't told.
    if (selected_ >= count) selected_ = -1;
    ++updates_;
}

bool IfListWindow::OnIdle() {
    if (initialised_ && updateWanted_.load()) Update(false);
    OnIdleUpdateCmdUI();
    return false;
}

void IfListWindow::ClickColumn(int column) {
    if (!provider_ || column < 0 || column >= static_cast<int>(columns_.size())) return;
    provider_->ColumnClick(column);
}

void IfListWindow::SelectRow(int row) {
    if (row < -1 || row >= RowCount()) return;
    // Set before the call, so a provider that asks the window sees the new row.
    selected_ = row;
    if (provider_) provider_->Selection(row);
}

void IfListWindow::DoubleClickRow(int row) {
    if (!provider_ || row < 0 || row >= RowCount()) return;
    SelectRow(row);
    provider_->RowActivated(row);
    // Activation can add or remove rows, as when a tree row expands, so the copy is read again at
    // once instead of at idle time.
    Update(false);
}

void IfListWindow::PressHelpKey() {
    if (!provider_) return;
    const std::string topic = provider_->GetHelpTag();
    if (!topic.empty()) IfHelpLauncher::Instance().ContextHelpLookup(topic);
}

std::vector<IfContextMenuItem> IfListWindow::ContextMenu() {
    std::vector<IfContextMenuItem> items;
    if (provider_) provider_->GetContextMenu(items);
    return items;
}

bool IfListWindow::ChooseContextMenu(unsigned id) {
    if (!provider_) return false;
    // The menu is built anew, so the choice is judged by the provider's present state. The text
    // test keeps separators from being chosen.
    for (const IfContextMenuItem& item : ContextMenu())
        if (item.id == id && !item.text.empty()) {
            if (!item.enabled) return false;
            provider_->HandleContextMenu(id);
            return true;
        }
    return false;
}

// "{{0.34}}abc" gives 0.34 * 10 + 0.5 = 3.9, cut to 3, so the cell shows three '#', seven spaces
// and then "abc". A prefix that is never closed leaves the cell as it was, and one that isn't a
// number draws an empty bar.
std::string IfListWindow::DrawGraphCell(const std::string& cell) {
    if (cell.compare(0, 2, "{{") != 0) return cell;
    const size_t end = cell.find("}}", 2);
    if (end == std::string::npos) return cell;
    const double fraction = std::strtod(cell.substr(2, end - 2).c_str(), nullptr);
    const int filled = std::clamp(static_cast<int>(fraction * 10.0 + 0.5), 0, 10);
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(10 - filled), ' ') +
           "] " + cell.substr(end + 2);
}

void IfListWindow::ShownContents(std::string& out) const {
    ShownBars(out);
    std::string header;
    for (size_t i = 0; i < columns_.size(); ++i) header += (i ? " | " : "") + IfPlainText(columns_[i].title);
    out += "  " + header + "\n";
    for (size_t row = 0; row < rows_.size(); ++row) {
        std::string line;
        for (size_t i = 0; i < rows_[row].size(); ++i) line += (i ? " | " : "") + rows_[row][i];
        out += std::string(static_cast<int>(row) == selected_ ? "  > " : "    ") + line + "\n";
    }
}

// --- registration

IfPersistentDockWndFactory* IfRegisterListWindowFactory(IfListWindowDataProviderFactory* factory, unsigned commandId,
                                                        IfListWindowMaker maker, void* module) {
    (void)module;  // the window's resources come from the module's chain
    if (!factory) return nullptr;
    Registration registration;
    registration.factory = std::make_unique<ListWindowFactory>(factory, maker);
    // The command's pointer stays good when the registration moves into the vector, since only the
    // owning pointers move, not the factory itself.
    registration.command = std::make_unique<OpenCommand>(commandId, registration.factory.get());
    IfPersistentDockWndFactory* desktopFactory = registration.factory.get();
    Registrations().push_back(std::move(registration));
    return desktopFactory;
}

// Removes every registration made with this factory; an unknown one changes nothing.
void IfUnregisterListWindowFactory(IfListWindowDataProviderFactory* factory) {
    auto& r = Registrations();
    r.erase(std::remove_if(r.begin(), r.end(),
                           [factory](const Registration& each) { return each.factory->Factory() == factory; }),
            r.end());
}
