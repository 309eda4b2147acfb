// The XML file reader substitute: what loads, and walking the elements.
#include "platform/xml/pelmark.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Writes small XML texts to real files and checks which of them load, what error a refused one
// leaves, and what a walk over the elements finds. The fixture makes a folder before a test and
// removes it afterwards; Write puts a text there and returns the path to hand to a
// PxXmlFileLoader. From a loaded document the tests take RootElement and go on through PxXmlNode,
// where a node that tests false means a missing element or the end of a walk.
class XmlFiles : public ::testing::Test {
protected:
    // The process id keeps test programs that run at the same time out of each other's folder.
    // Tests within one process get the same name, so they rely on TearDown to empty it.
    void SetUp() override {
        dir_ = std::filesystem::path(testing::TempDir()) / ("pelmark_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed removal cannot break the
        // test that has just run.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Write(const std::string& name, const std::string& text) {
        // Binary mode keeps line breaks and byte order marks exactly as the test spells them. The
        // stream is a temporary, so the file is flushed and closed at the end of this statement,
        // before a loader opens it.
        std::ofstream((dir_ / name), std::ios::binary) << text;
        return (dir_ / name).string();
    }
    std::filesystem::path dir_;
};

TEST_F(XmlFiles, WhatLoads) {
    struct Case {
        const char* text;
        bool loads;
    } cases[] = {
        {"<a/>", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- c --><a>x</a>\n<!-- after -->\n", true},
        {"\xEF\xBB\xBF<a/>", true},  // byte order mark
        {"<!DOCTYPE a><a/>", true},
        {"", false},
        {"   \n", false},
        {"<!-- only -->", false},
        {"text", false},
        {"text<a/>", true},  // the text is dropped
        {"<a/>text", true},
        {"<a/><b/>", false},
        {"<a>", false},
        {"<a></b>", false},
        {"<a x=1/>", false},
        {"<a x=\"1\" x=\"2\"/>", true},
    };
    // Load's result, the validity of the root and an empty error text have to agree: a refused
    // text leaves no root but does leave a message.
    for (const Case& c : cases) {
        PxXmlFileLoader loader;
        EXPECT_EQ(loader.Load(Write("f.xml", c.text)), c.loads) << c.text;
        EXPECT_EQ(loader.RootElement().IsValid(), c.loads) << c.text;
        EXPECT_EQ(loader.ErrorText().empty(), c.loads) << c.text;
    }
}

TEST_F(XmlFiles, PathsThatAreNoFile) {
    PxXmlFileLoader loader;
    // A good load comes first so that the failing ones have a document to drop; with a fresh
    // loader the root check would prove nothing.
    ASSERT_TRUE(loader.Load(Write("ok.xml", "<a/>")));
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {std::string(), "there is no such file"},
        {(dir_ / "missing.xml").string(), "there is no such file"},
        {dir_.string(), "it is not a file"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(loader.Load(c.path)) << c.path;
        EXPECT_FALSE(loader.RootElement()) << "a failed load drops the old document";
        EXPECT_EQ(loader.ErrorText(), c.error) << c.path;
    }
}

// A parse error says where, as an editor counts: lines from 1, columns in
// characters from 1, a byte order mark not counted.
TEST_F(XmlFiles, ParseErrorsSayWhere) {
    // Columns point at the character where parsing stopped. In "<a>", two two-byte characters and
    // "</b>", the name b is character 8 although it is byte 10. In the second line "<b x=1/>" the
    // unquoted 1 is character 6. A second root element is reported without a position.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"<a>\n  <b>\n  </c>\n</a>", "it is not well-formed XML: Start-end tags mismatch at line 3, column 5"},
        {"\xEF\xBB\xBF<a></b>", "it is not well-formed XML: Start-end tags mismatch at line 1, column 6"},
        {"<a>\xC2\xB5\xC2\xB5</b>", "it is not well-formed XML: Start-end tags mismatch at line 1, column 8"},
        {"<a>\r\n<b x=1/></a>", "it is not well-formed XML: Error parsing element attribute at line 2, column 6"},
        {"<a>", "it is not well-formed XML: Start-end tags mismatch at line 1, column 3"},
        {"", "it is not well-formed XML: No document element found at line 1, column 1"},
        {"<a/><b/>", "it has more than one root element"},
        {"text", "it is not well-formed XML: No document element found at line 1, column 5"},
    };
    for (const Case& c : cases) {
        PxXmlFileLoader loader;
        EXPECT_FALSE(loader.Load(Write("e.xml", c.text))) << c.text;
        EXPECT_EQ(loader.ErrorText(), c.error) << c.text;
    }
}

TEST_F(XmlFiles, WalkingElements) {
    PxXmlFileLoader loader;
    ASSERT_TRUE(loader.Load(Write("w.xml",
                                  "<root kind=\"r\" empty=\"\">\n"
                                  "  <!-- skipped -->\n"
                                  "  <item n=\"1\">a</item>\n"
                                  "  text between\n"
                                  "  <other/>\n"
                                  "  <item n=\"2\">b</item>\n"
                                  "  <item n=\"3\"/>\n"
                                  "</root>")));
    const PxXmlNode root = loader.RootElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.Name(), "root");
    std::string text;
    EXPECT_TRUE(root.GetAttribute("kind", text));
    EXPECT_EQ(text, "r");
    // An attribute with an empty value is found, unlike a missing one, which returns false.
    EXPECT_TRUE(root.GetAttribute("empty", text));
    EXPECT_EQ(text, "");
    PxXmlFileLoader twice;
    ASSERT_TRUE(twice.Load(Write("twice.xml", "<a x=\"1\" x=\"2\"/>")));
    EXPECT_TRUE(twice.RootElement().GetAttribute("x", text));
    EXPECT_EQ(text, "1") << "of a repeated attribute the first counts";
    // A known value goes in first, so the check below shows that a failed lookup leaves the output
    // alone.
    text = "kept";
    EXPECT_FALSE(root.GetAttribute("Kind", text)) << "names compare exactly";
    EXPECT_EQ(text, "kept");

    std::vector<std::string> items;
    // The name filter applies to each step: after item 1 the walk passes over "other" to reach
    // item 2, and after item 3 it gets a node that tests false, which ends the loop.
    for (PxXmlNode n = root.FirstChild("item"); n; n = n.NextSibling("item")) {
        ASSERT_TRUE(n.GetAttribute("n", text));
        items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"1", "2", "3"}));

    std::vector<std::string> names;
    // Without a name each element counts, but the comment and the loose text between the elements
    // are passed over.
    for (PxXmlNode n = root.FirstChild(); n; n = n.NextSibling()) names.push_back(n.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"item", "other", "item", "item"})) << "elements only";

    EXPECT_EQ(root.GetChild("other").Name(), "other");
    EXPECT_FALSE(root.GetChild("missing"));
    EXPECT_FALSE(root.GetChild("other").FirstChild());
    EXPECT_FALSE(root.NextSibling()) << "the root has no siblings";
}

TEST_F(XmlFiles, ElementText) {
    PxXmlFileLoader loader;
    ASSERT_TRUE(loader.Load(Write("t.xml",
                                  "<r><plain>abc</plain><spaced>  a b \t</spaced><blank>  </blank><empty/>"
                                  "<pair></pair><escaped>&lt;&amp;&#x41;&quot;</escaped>"
                                  "<cdata>x<![CDATA[<y>]]>z</cdata><mixed>a<b>inner</b>c<!--n-->d</mixed>"
                                  "<twice>1</twice><twice>2</twice></r>")));
    const PxXmlNode root = loader.RootElement();
    // An element without text is found and gives an empty string; a missing element is not found
    // and leaves the output as it was. For "mixed" the parts a, c and d join up across the child
    // element and the comment.
    struct Case {
        const char* element;
        bool found;
        const char* text;
    } cases[] = {
        {"plain", true, "abc"},
        {"spaced", true, "  a b \t"},  // nothing trimmed
        {"blank", true, "  "},
        {"empty", true, ""},
        {"pair", true, ""},
        {"escaped", true, "<&A\""},
        {"cdata", true, "x<y>z"},
        {"mixed", true, "acd"},  // the element's own text, not its children's
        {"twice", true, "1"},    // the first of that name
        {"none", false, "untouched"},
    };
    for (const Case& c : cases) {
        // Set anew for each case; otherwise an empty result could not be told from an output that
        // was never written.
        std::string text = "untouched";
        EXPECT_EQ(root.GetValue(c.element, text), c.found) << c.element;
        EXPECT_EQ(text, c.text) << c.element;
    }
}

TEST_F(XmlFiles, NodesOutliveTheirLoaderAndInvalidNodesAnswerNothing) {
    // Declared outside the block so that it is still there once the loader is destroyed.
    PxXmlNode child;
    {
        PxXmlFileLoader loader;
        ASSERT_TRUE(loader.Load(Write("k.xml", "<r><c v=\"1\">t</c></r>")));
        child = loader.RootElement().GetChild("c");
        // The same loader now takes another document, and the block's end destroys it as well. The
        // child must still answer from the first document, so a node has to keep its document
        // alive by itself.
        ASSERT_TRUE(loader.Load(Write("k2.xml", "<other/>"))) << "a new document";
    }
    std::string text;
    EXPECT_EQ(child.Name(), "c");
    EXPECT_TRUE(child.GetAttribute("v", text));
    EXPECT_EQ(text, "1");

    // A default node refers to no element; its calls must still be allowed and answer with false,
    // an empty name or another invalid node.
    const PxXmlNode invalid;
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.Name(), "");
    EXPECT_FALSE(invalid.GetValue("c", text));
    EXPECT_FALSE(invalid.GetAttribute("v", text));
    EXPECT_FALSE(invalid.GetChild("c"));
    EXPECT_FALSE(invalid.FirstChild());
    EXPECT_FALSE(invalid.NextSibling());
    // Assigning over the copy must not reach the node it was copied from.
    PxXmlNode copy = child;
    copy = invalid;
    EXPECT_FALSE(copy);
    EXPECT_TRUE(child);
}

}  // namespace
