// Substitute for the IDE's XML file reader: a file loaded whole into a
// document, and element nodes to walk it with. A node keeps its document
// alive, so it stays usable after the loader is gone.
#pragma once

#include <memory>
#include <string>

#if defined(__GNUC__)
#define PX_API __attribute__((visibility("default")))
#else
#define PX_API
#endif

// An element of a loaded document, or an invalid node (default, or the
// answer of a lookup that found nothing). Lookups on an invalid node answer
// invalid nodes and false. Element names compare exactly.
class PX_API PxXmlNode {
public:
    PxXmlNode();
    PxXmlNode(const PxXmlNode& other);
    PxXmlNode& operator=(const PxXmlNode& other);
    ~PxXmlNode();

    bool IsValid() const { return node_ != nullptr; }
    explicit operator bool() const { return IsValid(); }

    // The element's name; empty for an invalid node.
    std::string Name() const;
    // The text of the first child element of that name: its character data
    // and CDATA joined, entities expanded, nothing trimmed. False when there
    // is no such child; an empty element answers true with an empty text.
    bool GetValue(const std::string& element, std::string& text) const;
    // False when the element has no attribute of that name.
    bool GetAttribute(const std::string& name, std::string& text) const;
    // The first child element of that name.
    PxXmlNode GetChild(const std::string& element) const;
    // The first child element, of that name unless the name is empty.
    PxXmlNode FirstChild(const std::string& element = std::string()) const;
    // The next element after this one under the same parent, of that name
    // unless the name is empty.
    PxXmlNode NextSibling(const std::string& element = std::string()) const;

private:
    friend class PxXmlFileLoader;
    PxXmlNode(std::shared_ptr<const void> document, const void* node);

    std::shared_ptr<const void> document_;
    const void* node_ = nullptr;
};

class PX_API PxXmlFileLoader {
public:
    PxXmlFileLoader();
    ~PxXmlFileLoader();
    PxXmlFileLoader(const PxXmlFileLoader&) = delete;
    PxXmlFileLoader& operator=(const PxXmlFileLoader&) = delete;

    // Replaces the document with the file's. False, with no document, when
    // the file cannot be read, is not well-formed XML or has other than one
    // root element; ErrorText then says why, as a clause about the file
    // ("it is not well-formed XML: Start-end tags mismatch at line 3,
    // column 14"). Being lenient where the parser is, text around the root
    // is dropped and of a repeated attribute the first counts.
    bool Load(const std::string& path);
    // The document element; invalid without a document.
    PxXmlNode RootElement() const;
    std::string ErrorText() const { return error_; }

private:
    std::shared_ptr<const void> document_;
    std::string error_;
};
