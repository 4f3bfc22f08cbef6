#pragma once
// A product's picture chosen from an image file, the same wherever a screen offers
// "Choose Icon…" (the Dashboard's card, the Details header): one open panel, one
// size and one stored format, so every reader of the icon finds what it expects.
// The screen stores the bytes and saves; the lists showing the product hear it from
// the context. Main thread.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Alerts;
class QWidget;

namespace icon_choice {

// The side of a stored icon, in pixels.
inline constexpr int kIconSide = 100;

// The open panel for one image file ("<application>:Choose Icon", prompt "Choose");
// chosen gets its path, and nothing happens when the person cancels.
void browseForIcon(std::function<void(const QString& path)> chosen);

// The image file as icon bytes: PNG, kIconSide pixels square (an image of another size
// is stretched over the square). A file that holds no image answers nothing, after
// the person is told through the alerts on the anchor's window.
std::optional<QByteArray> iconDataFromFile(const QString& path, const std::shared_ptr<Alerts>& alerts, QWidget* anchor);

// Tells the person the chosen file holds no image (an alert on the anchor's window).
void tellNotAnImage(const std::shared_ptr<Alerts>& alerts, QWidget* anchor);

// An account's picture (the preferences' Accounts tab, the add-account sheet): PNG,
// its proportions kept, made smaller to fit kAccountIconSide when it is larger, so a
// photo does not sit in the store whole.
inline constexpr int kAccountIconSide = 256;
QByteArray accountIconData(const QImage& image);

}  // namespace icon_choice
