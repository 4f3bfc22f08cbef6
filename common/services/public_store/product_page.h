#pragma once
// One downloaded product page of the public store: the artwork address it names,
// or, for the store's redirect answer (a property list of the kind "Goto"), the
// address to follow. The page is read with the HTML parser; a page without any
// usable artwork is logged and has none.

#include <QString>

#include <memory>

class StoreFront;
class TVKProduct;

class ProductPage {
public:
    // The page over the text, parsed at once when there is text. The product is
    // read only for the log (on its context's queue).
    ProductPage(std::shared_ptr<TVKProduct> product, const StoreFront* storeFront, const QString& contents);
    static std::shared_ptr<ProductPage> pageForProduct(const std::shared_ptr<TVKProduct>& product, const StoreFront* storeFront,
                                                       const QString& contents) {
        return std::make_shared<ProductPage>(product, storeFront, contents);
    }

    const QString& contents() const { return m_contents; }
    const QString& iconURLString() const { return m_iconUrl; }
    bool isRedirect() const { return m_isRedirect; }
    const QString& redirectUrlString() const { return m_redirectUrl; }

    // The artwork's bytes become the product's icon when they are any.
    void updateProduct(const std::shared_ptr<TVKProduct>& product) const;

private:
    void readRedirect();
    void parsePageContents();
    void logImageError() const;

    std::shared_ptr<TVKProduct> m_product;
    const StoreFront* m_storeFront;
    QString m_contents;
    QString m_iconUrl;
    bool m_isRedirect = false;
    QString m_redirectUrl;
};
