#pragma once
// HTML and XML documents read with libxml2, and XPath over them: the one place
// above which nothing talks to libxml2.
//
// - HTML is read by the forgiving HTML parser (a page that is not well formed
//   still gives a tree); XML strictly, so a feed that is not well formed is an
//   error. Neither reaches the network or loads external entities, and neither
//   writes to the process's error output: problems come back as Errors.
// - Nodes are handles into their document and keep it alive.
// - A document belongs to one thread at a time; any number may exist at once.

#include "platform/foundation/error.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

inline const QString kXmlErrorDomain = QStringLiteral("TarvekXMLErrorDomain");
enum XmlErrorCode {
    kXmlUnreadable = 1,  // not a document at all (empty, or not well formed XML)
    kXmlBadXPath = 2,  // an expression that cannot be compiled or evaluated
};

struct XmlDocumentData;

class XmlNode {
public:
    XmlNode() = default;
    bool isNull() const { return m_node == nullptr; }
    // The node's text: the text of an element and all its descendants, the value
    // of an attribute, the content of a text node.
    QString stringValue() const;
    // The element or attribute name; empty for text.
    QString name() const;
    QList<XmlNode> children() const;

private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<XmlDocumentData> document, void* node) : m_document(std::move(document)), m_node(node) {}
    std::shared_ptr<XmlDocumentData> m_document;
    void* m_node = nullptr;
};

class XmlDocument {
public:
    // Null with the error when the text gives no document.
    static std::optional<XmlDocument> parseHtml(const QString& text, Error* error = nullptr);
    static std::optional<XmlDocument> parseXml(const QString& text, Error* error = nullptr);

    // Binds a prefix for the expressions of this document.
    void registerNamespace(const QString& prefix, const QString& uri);
    // Binds every prefix the root element declares, to the namespace it declares.
    void registerDeclaredNamespaces();
    XmlNode rootElement() const;
    // The nodes an expression selects, in document order, relative to the node (the
    // document when null). A result that is not a node set (a number, a text) gives
    // no nodes. None, with the error, when the expression cannot be evaluated.
    std::optional<QList<XmlNode>> nodesForXPath(const QString& expression, const XmlNode& node = XmlNode(),
                                                Error* error = nullptr) const;

private:
    explicit XmlDocument(std::shared_ptr<XmlDocumentData> data) : m_data(std::move(data)) {}
    std::shared_ptr<XmlDocumentData> m_data;
};

}  // namespace platform
