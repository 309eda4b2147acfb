#include "platform/xml/pelmark.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <pugixml.hpp>

namespace {
pugi::xml_node Node(const void* p) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(p)));
}

bool Matches(const pugi::xml_node& n, const std::string& element) {
    return n.type() == pugi::node_element && (element.empty() || element == n.name());
}

// Where the parser stopped, as a person finds it in an editor: the line and
// column of a UTF-8 text (a byte order mark counts as nothing); the offset
// for another encoding, where the parser counts converted characters.
std::string Place(const std::string& text, const pugi::xml_parse_result& result) {
    const size_t bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t offset = static_cast<size_t>(result.offset < 0 ? 0 : result.offset);
    if (result.encoding != pugi::encoding_utf8 || offset < bom || offset > text.size())
        return "at offset " + std::to_string(offset);
    const auto at = text.begin() + static_cast<std::ptrdiff_t>(offset);
    size_t line = 1, column = 1;
    for (auto it = text.begin() + static_cast<std::ptrdiff_t>(bom); it != at; ++it) {
        if (*it == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(*it) & 0xC0) != 0x80) {
            ++column;  // a character, not each byte of one
        }
    }
    return "at line " + std::to_string(line) + ", column " + std::to_string(column);
}
}  // namespace

PxXmlNode::PxXmlNode() = default;
PxXmlNode::PxXmlNode(const PxXmlNode& other) = default;
PxXmlNode& PxXmlNode::operator=(const PxXmlNode& other) = default;
PxXmlNode::~PxXmlNode() = default;

PxXmlNode::PxXmlNode(std::shared_ptr<const void> document, const void* node)
    : document_(node ? std::move(document) : nullptr), node_(node) {}

std::string PxXmlNode::Name() const { return node_ ? Node(node_).name() : std::string(); }

bool PxXmlNode::GetValue(const std::string& element, std::string& text) const {
    const PxXmlNode child = GetChild(element);
    if (!child) return false;
    text.clear();
    for (pugi::xml_node n = Node(child.node_).first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
    return true;
}

bool PxXmlNode::GetAttribute(const std::string& name, std::string& text) const {
    if (!node_) return false;
    const pugi::xml_attribute a = Node(node_).attribute(name.c_str());
    if (!a) return false;
    text = a.value();
    return true;
}

PxXmlNode PxXmlNode::GetChild(const std::string& element) const { return FirstChild(element); }

PxXmlNode PxXmlNode::FirstChild(const std::string& element) const {
    if (!node_) return PxXmlNode();
    for (pugi::xml_node n = Node(node_).first_child(); n; n = n.next_sibling())
        if (Matches(n, element)) return PxXmlNode(document_, n.internal_object());
    return PxXmlNode();
}

PxXmlNode PxXmlNode::NextSibling(const std::string& element) const {
    if (!node_) return PxXmlNode();
    for (pugi::xml_node n = Node(node_).next_sibling(); n; n = n.next_sibling())
        if (Matches(n, element)) return PxXmlNode(document_, n.internal_object());
    return PxXmlNode();
}

PxXmlFileLoader::PxXmlFileLoader() = default;
PxXmlFileLoader::~PxXmlFileLoader() = default;

bool PxXmlFileLoader::Load(const std::string& path) {
    document_.reset();
    error_.clear();
    // Only a regular file: reading a folder or a device would fail late or
    // never end.
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) {
        error_ = "there is no such file";
        return false;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        error_ = "it is not a file";
        return false;
    }
    // Read here, so that a parse error can be placed by line and column.
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<size_t>(in.gcount()));
        if (!in.is_open() || in.bad()) {
            error_ = "it cannot be read";
            return false;
        }
    }
    auto document = std::make_shared<pugi::xml_document>();
    // An element holding only blanks keeps them as its text.
    const pugi::xml_parse_result result =
        document->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!result) {
        error_ = "it is not well-formed XML: " + std::string(result.description()) + " " + Place(text, result);
        return false;
    }
    // The parser takes document fragments; a file has one root element.
    int roots = 0;
    for (pugi::xml_node n = document->first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) ++roots;
    if (roots != 1) {
        error_ = roots ? "it has more than one root element" : "it has no root element";
        return false;
    }
    document_ = std::move(document);
    return true;
}

PxXmlNode PxXmlFileLoader::RootElement() const {
    if (!document_) return PxXmlNode();
    const auto* document = static_cast<const pugi::xml_document*>(document_.get());
    return PxXmlNode(document_, document->document_element().internal_object());
}
