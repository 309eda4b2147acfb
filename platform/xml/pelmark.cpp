#include "platform/xml/pelmark.h"

#include <filesystem>
#include <system_error>

#include <pugixml.hpp>

namespace {
pugi::xml_node Node(const void* p) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(p)));
}

bool Matches(const pugi::xml_node& n, const std::string& element) {
    return n.type() == pugi::node_element && (element.empty() || element == n.name());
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
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        error_ = "not a file: " + path;
        return false;
    }
    auto document = std::make_shared<pugi::xml_document>();
    // An element holding only blanks keeps them as its text.
    const pugi::xml_parse_result result =
        document->load_file(path.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!result) {
        error_ = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        return false;
    }
    // The parser takes document fragments; a file has one root element.
    int roots = 0;
    for (pugi::xml_node n = document->first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) ++roots;
    if (roots != 1) {
        error_ = roots ? "more than one root element" : "no root element";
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
