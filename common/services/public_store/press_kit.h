#pragma once
// The press demonstration: one service account (the press account, by its exact
// e-mail, a build setting) whose products are demonstration products, with store
// identifiers beginning "PRESS". The kit stands in for the public store wherever a
// download would need the store to know them: rankings are asked for under a real
// product's identifier and filed back, icons come from the press picture folder
// (a web folder, the RemoteConfig's pressIconUrl; the pictures ship in
// resources/press/), and the
// reviews are canned ones (resources/press/PressReviews.json).
//
// A value over the picture folder; the products are read and changed on their context's queue. Nothing is
// saved here: the calling step's done() saves.

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class TVKProduct;
class TVKTarvekAccount;

class PressKit {
public:
    using ProductPtr = std::shared_ptr<TVKProduct>;

    struct CannedReview {
        QString title;  // "%@" stands for the product's name
        QString reviewer;
        qint64 stars = 0;
        QString text;
    };

    static QString pressAccountEmail();
    static bool isPressAccount(const std::shared_ptr<TVKTarvekAccount>& account);
    static bool isPressProduct(const ProductPtr& product);
    // The store identifier the demonstration product stands for; its own otherwise.
    static QString appleIdentifierForPressProduct(const ProductPtr& product);
    // The demonstration identifier of a store identifier; the argument otherwise.
    static QString pressAppleIdentifierForRegularAppleIdentifier(const QString& appleIdentifier);
    static QString translateGenre(const QString& genreId);
    static QString pressGenres() { return QStringLiteral("12006"); }

    // A kit on the press picture folder (without one, no picture is fetched).
    explicit PressKit(QUrl iconBaseUrl = QUrl()) : m_iconBaseUrl(std::move(iconBaseUrl)) {}

    QUrl iconBaseUrl() const { return m_iconBaseUrl; }
    // The folder's address of "<name, spaces as '+'>.png"; none without a folder.
    QString iconURLStringForProductNamed(const QString& name) const;

    static QList<CannedReview> cannedReviewsForProductNamed(const QString& name);

    // Genres "12006" and the picture from the press folder (kept when none comes).
    void updateDataForProduct(const ProductPtr& product) const;
    void updateIconsAndGenresForProducts(const QList<ProductPtr>& products) const;
    // The canned reviews of each product, two breakdowns (all versions and the
    // current version) in the store 225, and the product's star rating.
    void updateReviewsForProducts(const QList<ProductPtr>& products) const;

private:
    QUrl m_iconBaseUrl;
};
