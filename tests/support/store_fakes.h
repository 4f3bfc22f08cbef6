/*
 * Answers web requests from tables that a test fills in, before or between the requests. The
 * constructors of both classes register handlers on a FakeHttpService; a setter then either writes
 * to a locked Data block that those handlers read, or sets a route on the service directly. The
 * handlers share ownership of the Data block, so it lives on with them when the fake object is
 * gone. The object itself keeps only a reference to the service, which has to outlive any use of
 * the route setters.
 */
#pragma once
// Loopback fakes of the public store and of the ranking server, on the same fake
// server as the maker's service (fake_http_service.h). The store serves lookup
// records by country and identifier, customer-reviews pages by store-front code,
// identifier and page, feed pages and product pages by path, and artwork; the
// ranking server hands out request ids per product, answers polls in turn and
// serves results by request id. What was asked is in the fake's requests().

#include "support/fake_http_service.h"
#include "support/tests_dir.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <memory>

namespace store_fakes {

using Answer = FakeHttpService::Answer;

inline Answer json(const QJsonObject& object) { return Answer(200, QJsonDocument(object).toJson(QJsonDocument::Compact)); }
// The status can be changed so that an error page can carry an HTML body too.
inline Answer html(const QByteArray& body, int status = 200) {
    return Answer(status, body).withHeader("Content-Type", "text/html; charset=utf-8");
}
inline Answer xml(const QByteArray& body) { return Answer(200, body).withHeader("Content-Type", "text/xml; charset=utf-8"); }
inline Answer png(const QByteArray& body) { return Answer(200, body).withHeader("Content-Type", "image/png"); }

// A fixture file of the tests, under tests/<relative>.
inline QByteArray fixture(const QString& relative) {
    // A file that cannot be opened gives empty bytes, the same as an empty file, and nothing fails
    // here. A mistyped path shows up only later, as an empty body.
    QFile file(testing_support::testsDir() + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The public store. Answers not set are 404.
class PublicStore {
public:
    explicit PublicStore(FakeHttpService& service) : m_service(service), m_data(std::make_shared<Data>()) {
        // A local copy of the pointer lets the handlers capture the data and not this object.
        auto data = m_data;
        // The key is "country|id", with an empty part for a parameter that was not sent. A pair
        // that was never set gets status 200 with a count of 0 and an empty list, not a 404.
        service.setHandler("GET", QStringLiteral("/lookup"), [data](const FakeHttpService::Request& request) {
            QMutexLocker lock(&data->lock);
            return data->lookups.value(
                request.param(QStringLiteral("country")).value_or(QString()) + QLatin1Char('|') +
                    request.param(QStringLiteral("id")).value_or(QString()),
                json(QJsonObject{{QStringLiteral("resultCount"), 0}, {QStringLiteral("results"), QJsonArray()}}));
        });
        service.setHandler("GET", QStringLiteral("/WebObjects/MZStore.woa/wa/customerReviews"),
                           [data](const FakeHttpService::Request& request) {
                               QMutexLocker lock(&data->lock);
                               const QString key = reviewKey(request.param(QStringLiteral("s")).value_or(QString()),
                                                             request.param(QStringLiteral("id")).value_or(QString()),
                                                             request.param(QStringLiteral("page")).value_or(QString()).toInt());
                               // The turn advances on every request for the key, even while no
                               // answers are set, and setReviewPage does not reset it. After one
                               // early request, a page set to answers A and B starts with B.
                               const int turn = data->served[key]++;
                               const QList<Answer> answers = data->reviewPages.value(key);
                               if (answers.isEmpty()) return Answer(404, "no such page");
                               // With two answers the turns 0, 1, 2 pick the indexes 0, 1, 1. The
                               // check for an empty list has to come first, or the last index
                               // would be -1.
                               return answers.value(std::min<qsizetype>(turn, answers.size() - 1));
                           });
    }

    // The lookup record of an identifier in a country (the "results" holding it).
    void setLookup(const QString& countryCode, const QString& appleIdentifier, const QJsonObject& record) {
        QMutexLocker lock(&m_data->lock);
        m_data->lookups.insert(
            countryCode + QLatin1Char('|') + appleIdentifier,
            json(QJsonObject{{QStringLiteral("resultCount"), 1}, {QStringLiteral("results"), QJsonArray{record}}}));
    }
    // Shares its slot with setLookup, so the later call for the same country and identifier wins.
    // Use it for answers that are not a single record, such as an error status or a broken body.
    void setLookupAnswer(const QString& countryCode, const QString& appleIdentifier, const Answer& answer) {
        QMutexLocker lock(&m_data->lock);
        m_data->lookups.insert(countryCode + QLatin1Char('|') + appleIdentifier, answer);
    }
    // Customer-reviews page answers, in turn (the last repeats).
    void setReviewPage(const QString& storeFrontCode, const QString& appleIdentifier, int page, const QList<Answer>& answers) {
        QMutexLocker lock(&m_data->lock);
        m_data->reviewPages.insert(reviewKey(storeFrontCode, appleIdentifier, page), answers);
    }
    // Page 1 has no page part: "/us/rss/customerreviews/id=5/sortBy=mostRecent/xml", while page 2
    // has "page=2/" before "id=5". The three values are filled in by one arg call, so a percent
    // sign inside one of them is not taken for a placeholder.
    static QString feedPath(const QString& countryCode, const QString& appleIdentifier, int page) {
        return QStringLiteral("/%1/rss/customerreviews/%2id=%3/sortBy=mostRecent/xml")
            .arg(countryCode, page >= 2 ? QStringLiteral("page=%1/").arg(page) : QString(), appleIdentifier);
    }
    // Goes to the service as a route of its own and not into the Data block, so no lock is taken
    // here.
    void setFeedPage(const QString& countryCode, const QString& appleIdentifier, int page, const Answer& answer) {
        m_service.setRoute("GET", feedPath(countryCode, appleIdentifier, page), answer);
    }
    void setPath(const QString& path, const Answer& answer) { m_service.setRoute("GET", path, answer); }
    // A product page that is the store's redirect to the address.
    static Answer redirectTo(const QString& url) {
        // The redirect is a normal 200 answer whose property list says "Goto", so a client must
        // read the body to follow it; there is no Location header. The address is inserted as it
        // is, so characters special to XML, such as an ampersand, must already be escaped.
        return Answer(200, QStringLiteral("<?xml version=\"1.0\"?><plist><dict><key>kind</key><string>Goto</string>"
                                          "<key>url</key><string>%1</string></dict></plist>")
                               .arg(url)
                               .toUtf8())
            .withHeader("Content-Type", "text/xml");
    }

private:
    // The lock covers all three tables, because handlers and setters both reach them. The served
    // counts use the same keys as the review pages.
    struct Data {
        QMutex lock;
        QHash<QString, Answer> lookups;
        QHash<QString, QList<Answer>> reviewPages;
        QHash<QString, int> served;
    };
    // Setter and handler both build the key here, so they cannot drift apart. The handler turns
    // the page into a number first, so a missing page counts as 0 and "01" matches page 1.
    static QString reviewKey(const QString& code, const QString& id, int page) {
        return code + QLatin1Char('|') + id + QLatin1Char('|') + QString::number(page);
    }
    FakeHttpService& m_service;
    std::shared_ptr<Data> m_data;
};

// The ranking server under "/rankings/".
class RankingServer {
public:
    explicit RankingServer(FakeHttpService& service) : m_service(service), m_data(std::make_shared<Data>()) {
        auto data = m_data;
        // An unknown product gets status 200 with an "errors" list, so the failure is visible only
        // in the body. Testing with contains keeps it apart from a product set with an empty list
        // of ids, which is answered with that empty list.
        service.setHandler("GET", QStringLiteral("/rankings/request_rankings"), [data](const FakeHttpService::Request& r) {
            QMutexLocker lock(&data->lock);
            const QString id = r.param(QStringLiteral("apple_identifier")).value_or(QString());
            if (!data->idsByProduct.contains(id)) return json(QJsonObject{{QStringLiteral("errors"), QJsonArray{"unknown"}}});
            return json(QJsonObject{{QStringLiteral("request_ids"), data->idsByProduct.value(id)}});
        });
        service.setHandler("GET", QStringLiteral("/rankings/download_request_result"), [data](const FakeHttpService::Request& r) {
            QMutexLocker lock(&data->lock);
            // Compares the id as text, as it came in the request; setResult writes 42 as "42", so
            // only that spelling finds it.
            return data->results.value(r.param(QStringLiteral("request_id")).value_or(QString()), Answer(404, "no result"));
        });
    }
    void setLastUpdate(const Answer& answer) { m_service.setRoute("GET", QStringLiteral("/rankings/last_update_date"), answer); }
    void setRequestIds(const QString& appleIdentifier, const QJsonArray& ids) {
        QMutexLocker lock(&m_data->lock);
        m_data->idsByProduct.insert(appleIdentifier, ids);
    }
    // Poll answers in turn; the last repeats.
    void setPolls(const QList<Answer>& answers) {
        // The answers are set for the path as a whole and not per request id, so a test with
        // several products puts them in the order in which the polls will arrive.
        m_service.setRoute("GET", QStringLiteral("/rankings/check_ranking_requests"), answers);
    }
    // Nothing checks that the id was also handed out through setRequestIds; a test has to keep the
    // two in step.
    void setResult(qint64 requestId, const Answer& answer) {
        QMutexLocker lock(&m_data->lock);
        m_data->results.insert(QString::number(requestId), answer);
    }

private:
    // Holds what the two handlers above read. The poll answers and the last update date are routes
    // on the service and are not kept here.
    struct Data {
        QMutex lock;
        QHash<QString, QJsonArray> idsByProduct;
        QHash<QString, Answer> results;
    };
    FakeHttpService& m_service;
    std::shared_ptr<Data> m_data;
};

}  // namespace store_fakes
