/*
 * Each constructor asks GetResourceInstance once and hands the answer to an implementation object
 * this class owns, so a language library must be attached before a menu is built to supply its
 * resources.
 */
#include "foundation/menu_part.h"

#include "foundation/resource_module.h"
#include "platform/ide/corvane_gui.h"

IfMenuPart::IfMenuPart(const std::string& ip, int menuId)
    : impl_(new IfMenuPartImpl(GetResourceInstance(), ip, menuId)) {}
IfMenuPart::IfMenuPart(const std::string& ip, void* menu) : impl_(new IfMenuPartImpl(GetResourceInstance(), ip, menu)) {}
IfMenuPart::IfMenuPart(const std::string& ip, const std::string& name)
    : impl_(new IfMenuPartImpl(GetResourceInstance(), ip, name)) {}
IfMenuPart::~IfMenuPart() { delete impl_; }
void IfMenuPart::Show() { impl_->Show(); }
void IfMenuPart::Hide() { impl_->Hide(); }
