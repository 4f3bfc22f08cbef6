// HTML and XML documents over libxml2: forgiving HTML, strict XML, declared
// namespaces, and expressions that fail.
#include "platform/foundation/xml_document.h"

#include <gtest/gtest.h>

using platform::XmlDocument;

TEST(XmlDocumentTest, HtmlIsReadForgivinglyAndXmlStrictly) {
    // Neither paragraph is closed. The HTML reader ends them itself and finds two; the XML reader
    // must reject the same text.
    const QString broken = QStringLiteral("<div class='a'><p>one<p>two</div><span>ü</span>");
    const auto html = XmlDocument::parseHtml(broken);
    ASSERT_TRUE(html);
    const auto paragraphs = html->nodesForXPath(QStringLiteral("//p"));
    ASSERT_TRUE(paragraphs);
    EXPECT_EQ(paragraphs->size(), 2);
    EXPECT_EQ(html->nodesForXPath(QStringLiteral("//span"))->first().stringValue(), QStringLiteral("ü"));

    platform::Error error;
    EXPECT_FALSE(XmlDocument::parseXml(broken, &error));
    EXPECT_EQ(error.code(), platform::kXmlUnreadable);
    EXPECT_FALSE(XmlDocument::parseHtml(QString(), &error));
}

TEST(XmlDocumentTest, NamespacesAttributesAndChildren) {
    auto xml = XmlDocument::parseXml(
        QStringLiteral("<feed xmlns='urn:a' xmlns:x='urn:x'><entry k='v'><x:n>7</x:n>a<br/>b</entry></feed>"));
    ASSERT_TRUE(xml);
    xml->registerDeclaredNamespaces();
    // In XPath 1.0 a name without a prefix means no namespace, so the feed's default namespace
    // needs a prefix bound by hand. The prefix is free to choose; the URI must match.
    xml->registerNamespace(QStringLiteral("a"), QStringLiteral("urn:a"));
    const auto entries = xml->nodesForXPath(QStringLiteral("//a:entry"));
    ASSERT_EQ(entries->size(), 1);
    // The second argument is the node the search starts from, so this path and @k below are
    // relative to the entry.
    EXPECT_EQ(xml->nodesForXPath(QStringLiteral(".//x:n"), entries->first())->first().stringValue(), QStringLiteral("7"));
    EXPECT_EQ(xml->nodesForXPath(QStringLiteral("@k"), entries->first())->first().stringValue(), QStringLiteral("v"));
    // The x:n element, the text a, the br element and the text b: text counts as a child, the
    // attribute k does not.
    EXPECT_EQ(entries->first().children().size(), 4);
    // Without the prefix bound the element is not found; a broken expression fails.
    EXPECT_TRUE(xml->nodesForXPath(QStringLiteral("//entry"))->isEmpty());
    platform::Error error;
    EXPECT_FALSE(xml->nodesForXPath(QStringLiteral("//a:entry[("), {}, &error));
    EXPECT_EQ(error.code(), platform::kXmlBadXPath);
    // An unbound prefix is a failure, unlike the empty list for a valid expression that matches
    // nothing.
    EXPECT_FALSE(xml->nodesForXPath(QStringLiteral("//nope:entry"), {}, &error));
}
