// A menu of this module inserted into the IDE at a named insertion point.
#pragma once

#include <string>

class IfMenuPartImpl;

class IfMenuPart {
public:
    IfMenuPart(const std::string& insertionPoint, int menuId);
    IfMenuPart(const std::string& insertionPoint, void* menu);
    IfMenuPart(const std::string& insertionPoint, const std::string& menuName);
    virtual ~IfMenuPart();
    IfMenuPart(const IfMenuPart&) = delete;
    IfMenuPart& operator=(const IfMenuPart&) = delete;
    void Show();
    void Hide();

private:
    IfMenuPartImpl* impl_;
};
