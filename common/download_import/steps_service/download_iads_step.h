#pragma once
// Brings the ad-network day figures of the user's products into the store: the
// service names the products that have figures, one answer per product is
// downloaded in one batch, and each answer replaces the stored days of the range
// it covers and moves the product's ad dates. An answer is read day by day from
// its text, one day held at a time: parsed whole, an answer of a million tiny
// entries would take a hundred times its size.

#include "common/download_import/import_step.h"
#include "common/services/tarvek/tarvek_service.h"

#include <QJsonValue>

class JsonStreamReader;
class TVKProduct;

class DownloadIAdsStep : public ImportStep {
public:
    static inline const QString kTitle = QStringLiteral("Tarvek iAds download");
    static inline const QString kProgressMessage = QStringLiteral("Downloading iAds");

    DownloadIAdsStep() = default;
    ImportStepType type() const override { return ImportStepType::Account; }
    QString title() const override { return kTitle; }
    void onCancel() override;

    // On the context's queue. The list's "results" (uuid to Apple ids) matched to
    // the stored products, and their batch started.
    void downloadIAdsForProductsMatching(const QJsonValue& results);
    // The answers' JSON texts, in turn.
    void processIAdsResults(const QList<QByteArray>& answers);
    // One product's answer, its days read from the reader at `days` (-1: none):
    // ignored without a number for "last_iad_download_date"; else its days stored,
    // replacing the stored days from its oldest to its newest, and the product's and
    // account's dates moved; saved with the parent when a day was stored.
    void processIAdResult(const QJsonValue& lastDownload, JsonStreamReader& reader, qint64 days,
                          const std::shared_ptr<TVKProduct>& product);

protected:
    void runStep() override;
};
