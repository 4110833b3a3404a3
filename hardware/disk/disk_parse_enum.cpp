#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/string.h>
#include <vornhw/disk_action.h>

namespace {

struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlXPathContext *ctx) const { xmlXPathFreeContext(ctx); }
};
struct ObjectFree {
    void operator()(xmlXPathObject *obj) const { xmlXPathFreeObject(obj); }
};

// As xmlParseFile reads a file, but never reaching the network, and with
// entities neither substituted nor loaded from a DTD.
constexpr int kParseOptions = XML_PARSE_NONET;

void EntriesFree(DISK_ACTION_TABLE &table) {
    std::free(table.entries);
    table.entries = nullptr;
    table.count = 0;
}

// The text of a node's first child; absent reads as empty.
const char *FirstChildText(const xmlNode *node) {
    const xmlNode *child = node ? node->children : nullptr;
    return child && child->content ? reinterpret_cast<const char *>(child->content) : "";
}

// A value cut to 31 characters, then trimmed.
void ValueCopy(char (&field)[32], const char *value) {
    std::snprintf(field, sizeof field, "%s", value);
    VLIBCStringTrimSpace(field, nullptr);
}

void AttributesRead(const xmlNode *node, DISK_ACTION_ENTRY &entry) {
    for (const xmlAttr *attr = node->properties; attr; attr = attr->next) {
        const char *name = reinterpret_cast<const char *>(attr->name);
        const char *value = FirstChildText(reinterpret_cast<const xmlNode *>(attr));
        if (strcasecmp(name, "model") == 0)
            ValueCopy(entry.model, value);
        else if (strcasecmp(name, "firmware") == 0)
            ValueCopy(entry.firmware, value);
        else if (strcasecmp(name, "serial") == 0)
            ValueCopy(entry.serial, value);
        else if (strcasecmp(name, "eunit") == 0)
            ValueCopy(entry.eunit, value);
        else if (strcasecmp(name, "internal") == 0)
            entry.internal = 1;
        else if (strcasecmp(name, "version") == 0)
            ValueCopy(entry.version, value);
        else if (strcasecmp(name, "vendor") == 0)
            ValueCopy(entry.vendor, value);
        else if (strcasecmp(name, "adaptercard") == 0)
            ValueCopy(entry.adaptercard, value);
        else if (strcasecmp(name, "extra_info") == 0)
            ValueCopy(entry.extraInfo, value);
    }
}

// Room for `more` entries after the table's count, the new ones zeroed: 0,
// 1 when an optional file is to be ignored, -1.
int EntriesGrow(DISK_ACTION_TABLE &table, int more, const char *path, int optional) {
    const size_t size = static_cast<size_t>(table.count + more) * sizeof(DISK_ACTION_ENTRY);
    if (!table.entries) {
        table.entries = static_cast<DISK_ACTION_ENTRY *>(std::calloc(1, size));
        if (!table.entries) {
            VLIBC_LOG_ERR("malloc error size [%zd]", static_cast<ssize_t>(size));
            table.count = 0;
            return -1;
        }
        return 0;
    }
    void *grown = std::realloc(table.entries, size);
    if (!grown) {
        VLIBC_LOG_ERR("Failed to realloc size [%zd], ignore this file %s",
                      static_cast<ssize_t>(size), path);
        if (optional)
            return 1;
        EntriesFree(table);
        return -1;
    }
    table.entries = static_cast<DISK_ACTION_ENTRY *>(grown);
    std::memset(table.entries + table.count, 0,
                static_cast<size_t>(more) * sizeof(DISK_ACTION_ENTRY));
    return 0;
}

// Fills the next free entry from a "disk" element: whether it was taken.
bool EntryRead(const xmlNode *node, DISK_ACTION_ENTRY &entry) {
    if (node->type != XML_ELEMENT_NODE || !node->name ||
        strcasecmp(reinterpret_cast<const char *>(node->name), "disk") != 0)
        return false;
    int action = DISK_ACTION_UNKNOWN;
    if (DiskActionParse(FirstChildText(node), &action, entry.actionName, sizeof entry.actionName) !=
        0) {
        // Left as it was found, for the next element.
        std::memset(&entry, 0, sizeof entry);
        return false;
    }
    entry.action = action;
    AttributesRead(node, entry);
    return true;
}

}  // namespace

int DiskActionXmlParse(const char *szPath, DISK_ACTION_TABLE *pTable, const char *szXpath,
                       int optional) {
    if (!pTable)
        return -1;
    DISK_ACTION_TABLE &table = *pTable;
    if (!szPath || !szXpath) {
        EntriesFree(table);
        return -1;
    }
    std::unique_ptr<xmlDoc, DocFree> doc;
    if (VLIBCFileIsRegular(szPath) == 1)
        doc.reset(xmlReadFile(szPath, nullptr, kParseOptions));
    if (!doc) {
        if (optional)
            return 0;
        VLIBC_LOG_ERR("Error: unable to parse file [%s]", szPath);
        EntriesFree(table);
        return -1;
    }
    std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc.get()));
    if (!context) {
        VLIBC_LOG_ERR("Error: unable to create new XPath context");
        EntriesFree(table);
        return -1;
    }
    std::unique_ptr<xmlXPathObject, ObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(szXpath), context.get()));
    if (!result) {
        VLIBC_LOG_ERR("Error: unable to evaluate xpath expression %s", szXpath);
        EntriesFree(table);
        return -1;
    }
    const xmlNodeSet *nodes = result->nodesetval;
    const int found = nodes ? nodes->nodeNr : 0;
    if (found <= 0) {
        if (optional)
            return 0;
        VLIBC_LOG_ERR("Error: [%s] result nodes is %d", szXpath, 0);
        EntriesFree(table);
        return -1;
    }
    if (const int grown = EntriesGrow(table, found, szPath, optional); grown != 0)
        return grown > 0 ? 0 : -1;
    for (int i = 0; i < found; ++i) {
        if (EntryRead(nodes->nodeTab[i], table.entries[table.count]))
            ++table.count;
    }
    return 0;
}
