// The XML back end through the stand-in shell core, over fixture files with
// an internal entity, an external entity and an XInclude.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cli_ext.h"
#include "clirest/clirest.h"

namespace {

std::string fixture(const char* name) { return std::string(CLI_FIXTURES) + "/" + name; }

clish_action_fn* lookup(const char* name) {
    static const std::map<std::string, clish_action_fn*> table = {
        {"clish_restcl", clish_restcl}, {"clish_pyobj", clish_pyobj}, {"clish_setenv", clish_setenv}};
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

void visit(const char* name, int depth, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(std::string(depth, ' ') + name);
}

TEST(XmlBackend, CoreWalksEntitiesAndIncludesAndDispatchesActions) {
    clirest_reset();
    unsetenv("CLI_FROM_XML");
    std::vector<std::string> seen;
    EXPECT_EQ(clish_core_run(fixture("main.xml").c_str(), "show running-config", lookup, visit, &seen), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"CLISH_MODULE", " VIEW", "  COMMAND", "   ACTION", "  COMMAND",
                                              "   ACTION", " VIEW", "  COMMAND", "   ACTION"}));
    clirest_call_t calls[16];
    int n = clirest_calls(calls, 16);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(calls[0].function, "rest_cl");
    EXPECT_STREQ(calls[0].arg, "show running-config");
    EXPECT_STREQ(calls[1].function, "pyobj_update_environ");
    EXPECT_STREQ(calls[1].arg, "CLI_FROM_XML=yes");
    EXPECT_STREQ(getenv("CLI_FROM_XML"), "yes");
    EXPECT_STREQ(calls[2].function, "call_pyobj");
}

class XmlNodes : public ::testing::Test {
protected:
    void SetUp() override {
        m_doc = clish_xmldoc_read(fixture("main.xml").c_str());
        ASSERT_TRUE(clish_xmldoc_is_valid(m_doc));
        m_root = clish_xmldoc_get_root(m_doc);
    }
    void TearDown() override { clish_xmldoc_release(m_doc); }

    // The first element child named name.
    clish_xmlnode_t* child(clish_xmlnode_t* parent, const std::string& name) {
        for (auto* c = clish_xmlnode_next_child(parent, nullptr); c; c = clish_xmlnode_next_child(parent, c)) {
            char buf[64];
            unsigned int len = sizeof(buf);
            if (clish_xmlnode_get_type(c) == CLISH_XMLNODE_ELM && clish_xmlnode_get_name(c, buf, &len) == 0 &&
                name == buf)
                return c;
        }
        return nullptr;
    }

    clish_xmldoc_t* m_doc = nullptr;
    clish_xmlnode_t* m_root = nullptr;
};

TEST_F(XmlNodes, TreeAttributesAndContent) {
    EXPECT_EQ(clish_xmlnode_parent(m_root), nullptr);
    auto* view = child(m_root, "VIEW");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(clish_xmlnode_parent(view), m_root);
    EXPECT_STREQ(clish_xmlnode_fetch_attr(view, "prompt"), "switch#");
    EXPECT_EQ(clish_xmlnode_fetch_attr(view, "absent"), nullptr);
    auto* cmd = child(view, "COMMAND");
    EXPECT_STREQ(clish_xmlnode_fetch_attr(cmd, "help"), "show running-config");
    auto* action = child(cmd, "ACTION");
    char buf[64];
    unsigned int len = sizeof(buf);
    ASSERT_EQ(clish_xmlnode_get_content(action, buf, &len), 0);
    EXPECT_STREQ(buf, "  rest show running-config  ");
    // Text and CDATA joined, blank children skipped.
    clish_xmlnode_t* second = nullptr;
    for (auto* c = clish_xmlnode_next_child(m_root, nullptr); c; c = clish_xmlnode_next_child(m_root, c))
        if (clish_xmlnode_get_type(c) == CLISH_XMLNODE_ELM) second = c;
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(clish_xmlnode_fetch_attr(second, "name"), "config-view");
    auto* py = child(child(second, "COMMAND"), "ACTION");
    len = sizeof(buf);
    ASSERT_EQ(clish_xmlnode_get_content(py, buf, &len), 0);
    EXPECT_STREQ(buf, "part one <part two>");
    char* p = nullptr;
    size_t plen = 0;
    FILE* f = open_memstream(&p, &plen);
    clish_xmlnode_print(view, f);
    clish_xmlnode_print(nullptr, f);
    fclose(f);
    EXPECT_STREQ(p, "<VIEW name='enable-view' prompt='switch#'>");
    free(p);
}

TEST_F(XmlNodes, SizeProtocolOfContentAndName) {
    auto* view = child(m_root, "VIEW");
    auto* action = child(child(view, "COMMAND"), "ACTION");
    char buf[64];
    unsigned int len = 1;
    EXPECT_EQ(clish_xmlnode_get_content(action, buf, &len), -EINVAL);
    len = 8;
    EXPECT_EQ(clish_xmlnode_get_content(nullptr, buf, &len), -EINVAL);
    EXPECT_EQ(clish_xmlnode_get_content(action, nullptr, &len), -EINVAL);
    EXPECT_EQ(clish_xmlnode_get_content(action, buf, nullptr), -EINVAL);
    EXPECT_EQ(clish_xmlnode_get_content(action, buf, &len), -E2BIG);
    EXPECT_EQ(len, std::string("  rest show running-config  ").size() + 1);
    EXPECT_EQ(clish_xmlnode_get_content(action, buf, &len), 0) << "an exact fit succeeds";
    len = 4;
    EXPECT_EQ(clish_xmlnode_get_name(view, buf, &len), -E2BIG);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(clish_xmlnode_get_name(view, buf, &len), 0);
    EXPECT_STREQ(buf, "VIEW");
    len = 1;
    EXPECT_EQ(clish_xmlnode_get_name(view, buf, &len), -EINVAL);
}

TEST(XmlBackend, NodeTypesMapAsTheShellExpects) {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "r");
    xmlDocSetRootElement(doc, root);
    char buf[8] = "x";
    unsigned int len = sizeof(buf);
    EXPECT_EQ(clish_xmlnode_get_content(reinterpret_cast<clish_xmlnode_t*>(root), buf, &len), 0);
    EXPECT_STREQ(buf, "") << "a node without children has an empty text";
    struct Case {
        xmlNodePtr node;
        int want;
    } cases[] = {
        {root, 1},
        {reinterpret_cast<xmlNodePtr>(xmlNewProp(root, BAD_CAST "a", BAD_CAST "v")), 3},
        {xmlNewText(BAD_CAST "t"), 2},
        {xmlNewCDataBlock(doc, BAD_CAST "c", 1), 7},
        {xmlNewReference(doc, BAD_CAST "&amp;"), 7},
        {xmlNewDocPI(doc, BAD_CAST "pi", BAD_CAST "x"), 5},
        {xmlNewComment(BAD_CAST "c"), 4},
    };
    for (const auto& c : cases) EXPECT_EQ(clish_xmlnode_get_type(reinterpret_cast<clish_xmlnode_t*>(c.node)), c.want);
    xmlEntity entity{};
    entity.type = XML_ENTITY_DECL;
    EXPECT_EQ(clish_xmlnode_get_type(reinterpret_cast<clish_xmlnode_t*>(&entity)), 7);
    EXPECT_EQ(clish_xmlnode_get_type(nullptr), 7);
    for (size_t i = 2; i < sizeof(cases) / sizeof(cases[0]); i++) xmlFreeNode(cases[i].node);
    xmlFreeDoc(doc);
}

TEST(XmlBackend, UnreadableDocumentsGiveNone) {
    for (const char* name : {"absent.xml", "not_xml.xml", "bad_entity.xml", "missing_include.xml", "bomb.xml"}) {
        clish_xmldoc_t* doc = clish_xmldoc_read(fixture(name).c_str());
        EXPECT_EQ(doc, nullptr) << name;
        EXPECT_EQ(clish_xmldoc_is_valid(doc), 0) << name;
        clish_xmldoc_release(doc);
    }
    EXPECT_EQ(clish_xmldoc_get_root(nullptr), nullptr);
    EXPECT_EQ(clish_xmlnode_next_child(nullptr, nullptr), nullptr);
    EXPECT_EQ(clish_xmldoc_get_err_line(nullptr), -1);
    EXPECT_EQ(clish_xmldoc_get_err_col(nullptr), -1);
    EXPECT_STREQ(clish_xmldoc_get_err_msg(nullptr), "");
    EXPECT_EQ(clish_xmldoc_error_caps(nullptr), 0);
    EXPECT_EQ(clish_core_run(fixture("absent.xml").c_str(), "x", lookup, nullptr, nullptr), -1);
}

}  // namespace
