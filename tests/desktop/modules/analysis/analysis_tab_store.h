#pragma once
// The shared analytics sample store (support/analytics_fixture.h) for the Analysis
// tab's tests, kept behind this small front: the tab's headers and the analyzer's
// cannot meet in one file (both name a data-scope type). It also answers the
// analytics layer's own plot set for a request, to compare with what the tab draws.

#include "desktop/modules/analysis/graph_loading.h"

#include "common/model/managed_object_extensions.h"
#include "platform/store/object_id.h"

#include <QMap>
#include <QStringList>

#include <memory>

namespace platform {
class UserDefaults;
}

namespace analysis_tab_test {

// Plot name -> (x: seconds since 2001, or the number) -> y.
using PlottedValues = QMap<QString, QMap<double, double>>;

class SampleStore {
public:
    SampleStore();  // the sample store saved to its file; USD selected
    ~SampleStore();

    ManagedObjectContextPtr root() const;
    platform::UserDefaults& defaults() const;
    // The sample's products A (sales March 1-10 2013, ad days), B (ad days only), C (nothing).
    platform::store::ObjectId a, b, c;

    // An app (or an in-app purchase of `parent`) with `units` paid units and as much
    // revenue on each of March 1-`days` 2013; saved.
    platform::store::ObjectId addProduct(const QString& name, int days, qint64 units,
                                         const platform::store::ObjectId& parent = {});

    // What the analytics layer computes for the request, run on a context of its own.
    PlottedValues expected(const TVKAnalysisGraphRequest& request) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace analysis_tab_test
