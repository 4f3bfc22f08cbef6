/*
 * Parses text into a libxml2 tree, hands out nodes of it and evaluates XPath expressions on it.
 * The tree belongs to one XmlDocumentData, which documents and nodes share through a shared_ptr,
 * so raw node pointers stay valid as long as one of them lives. Parsing and XPath queries run
 * under a QuietErrors, which collects the message that makeError() appends.
 */
#include "platform/foundation/xml_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <QByteArray>
#include <QPair>

#include <mutex>

namespace platform {

// Frees the tree once the last XmlDocument or XmlNode sharing it is gone. Keep it behind the
// shared_ptr: a copy of the struct would free doc twice.
struct XmlDocumentData {
    xmlDocPtr doc = nullptr;
    QList<QPair<QByteArray, QByteArray>> namespaces;
    ~XmlDocumentData() {
        if (doc) xmlFreeDoc(doc);
    }
};

namespace {

void ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// libxml2 reports through a callback; nothing of it reaches stderr, and the last
// message of this thread is kept for the error.
thread_local QString t_lastMessage;

void collectError(void*, const xmlError* error) {
    if (error && error->message) t_lastMessage = QString::fromUtf8(error->message).trimmed();
}

void structuredError(void* data, xmlErrorPtr error) { collectError(data, error); }

// Scope guard for one libxml2 operation. Clearing the message first keeps an earlier failure out
// of this one's error. The destructor clears the handler instead of restoring a previous one, so
// two guards must not be nested on a thread.
class QuietErrors {
public:
    QuietErrors() {
        t_lastMessage.clear();
        xmlSetStructuredErrorFunc(nullptr, &structuredError);
    }
    ~QuietErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

QString textOf(const xmlChar* text) { return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString(); }

Error makeError(int code, const QString& what) {
    QString description = what;
    if (!t_lastMessage.isEmpty()) description += QStringLiteral(": ") + t_lastMessage;
    return Error::make(kXmlErrorDomain, code, description);
}

}  // namespace

QString XmlNode::stringValue() const {
    if (!m_node) return QString();
    xmlChar* content = xmlNodeGetContent(static_cast<xmlNodePtr>(m_node));
    const QString text = textOf(content);
    if (content) xmlFree(content);
    return text.isNull() ? QStringLiteral("") : text;
}

QString XmlNode::name() const {
    const auto* node = static_cast<xmlNodePtr>(m_node);
    // libxml2 names its text nodes "text", which must not pass for an element name.
    if (!node || node->type == XML_TEXT_NODE) return QString();
    return textOf(node->name);
}

QList<XmlNode> XmlNode::children() const {
    QList<XmlNode> result;
    const auto* node = static_cast<xmlNodePtr>(m_node);
    if (!node || node->type == XML_ATTRIBUTE_NODE) return result;
    for (xmlNodePtr child = node->children; child; child = child->next) result.append(XmlNode(m_document, child));
    return result;
}

std::optional<XmlDocument> XmlDocument::parseHtml(const QString& text, Error* error) {
    ensureInitialized();
    QuietErrors quiet;
    const QByteArray bytes = text.toUtf8();
    // The bytes come from toUtf8(), so the encoding is given outright, whatever charset the page
    // names. NOIMPLIED keeps the parser from adding html and body elements the text lacks.
    xmlDocPtr doc =
        htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED);
    // A tree with no root element counts as unreadable, so a document that is returned has a root.
    if (doc && !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    if (!doc) {
        setError(error, makeError(kXmlUnreadable, QStringLiteral("The text is not an HTML document")));
        return std::nullopt;
    }
    auto data = std::make_shared<XmlDocumentData>();
    data->doc = doc;
    return XmlDocument(std::move(data));
}

std::optional<XmlDocument> XmlDocument::parseXml(const QString& text, Error* error) {
    ensureInitialized();
    QuietErrors quiet;
    const QByteArray bytes = text.toUtf8();
    // With no recover option, malformed text gives a null doc. NOCDATA turns CDATA sections into
    // plain text nodes, so name() treats them like other text.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                  XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_NOCDATA);
    if (doc && !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    if (!doc) {
        setError(error, makeError(kXmlUnreadable, QStringLiteral("The text is not a well formed XML document")));
        return std::nullopt;
    }
    auto data = std::make_shared<XmlDocumentData>();
    data->doc = doc;
    return XmlDocument(std::move(data));
}

// Only stores the pair; each query builds a new XPath context and replays the list into it. When a
// prefix is registered twice, the later URI therefore wins.
void XmlDocument::registerNamespace(const QString& prefix, const QString& uri) {
    m_data->namespaces.append({prefix.toUtf8(), uri.toUtf8()});
}

void XmlDocument::registerDeclaredNamespaces() {
    const xmlNodePtr root = xmlDocGetRootElement(m_data->doc);
    if (!root) return;
    // Only declarations on the root itself are seen. A default namespace has no prefix and is
    // skipped; its elements need a prefix bound with registerNamespace(), since XPath 1.0 takes
    // unprefixed names as being in no namespace.
    for (xmlNsPtr ns = root->nsDef; ns; ns = ns->next)
        if (ns->prefix && ns->href)
            m_data->namespaces.append(
                {QByteArray(reinterpret_cast<const char*>(ns->prefix)), QByteArray(reinterpret_cast<const char*>(ns->href))});
}

XmlNode XmlDocument::rootElement() const { return XmlNode(m_data, xmlDocGetRootElement(m_data->doc)); }

// The node must come from this document: results are tied to m_data, whichever document the node
// itself holds.
std::optional<QList<XmlNode>> XmlDocument::nodesForXPath(const QString& expression, const XmlNode& node, Error* error) const {
    QuietErrors quiet;
    xmlXPathContextPtr context = xmlXPathNewContext(m_data->doc);
    if (!context) {
        setError(error, makeError(kXmlBadXPath, QStringLiteral("No XPath context")));
        return std::nullopt;
    }
    for (const auto& ns : m_data->namespaces)
        xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>(ns.first.constData()),
                           reinterpret_cast<const xmlChar*>(ns.second.constData()));
    const QByteArray expr = expression.toUtf8();
    // From a node, the expression item looks at its children, while //item still searches the
    // whole document.
    xmlXPathObjectPtr result = node.isNull() ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.constData()), context)
                                             : xmlXPathNodeEval(static_cast<xmlNodePtr>(node.m_node),
                                                                reinterpret_cast<const xmlChar*>(expr.constData()), context);
    if (!result) {
        xmlXPathFreeContext(context);
        setError(error, makeError(kXmlBadXPath, QStringLiteral("The expression %1 cannot be evaluated").arg(expression)));
        return std::nullopt;
    }
    QList<XmlNode> nodes;
    if (result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.append(XmlNode(m_data, result->nodesetval->nodeTab[i]));
    }
    // Releases the result but not the elements, attributes and texts it pointed to; those belong
    // to the document.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return nodes;
}

}  // namespace platform
