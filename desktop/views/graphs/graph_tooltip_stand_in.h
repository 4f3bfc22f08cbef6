#pragma once
// Until the tooltip window lands: the part of its controller the graphs use. It
// remembers what it was asked to show and calls the close callback on every close.

#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <functional>

class TVKGraphTooltipWindowController {
public:
    using CloseCallback = std::function<void(TVKGraphTooltipWindowController*)>;

    TVKGraphTooltipWindowController() = default;

    const QStringList& values() const { return m_values; }
    void setValues(const QStringList& values) { m_values = values; }
    void showWithPoint(const QPointF& point, QWidget* anchorView)
    {
        m_anchorPoint = point;
        m_anchorView = anchorView;
        ++m_shows;
    }
    void close()
    {
        m_anchorView = nullptr;
        m_anchorPoint = QPointF();
        if (m_onClose) m_onClose(this);
    }
    const CloseCallback& onTooltipDidClose() const { return m_onClose; }
    void setOnTooltipDidClose(CloseCallback callback) { m_onClose = std::move(callback); }

    QWidget* anchorView() const { return m_anchorView; }
    QPointF anchorPoint() const { return m_anchorPoint; }
    int shows() const { return m_shows; }

private:
    QStringList m_values;
    QPointF m_anchorPoint;
    QWidget* m_anchorView = nullptr;
    CloseCallback m_onClose;
    int m_shows = 0;
};
