#pragma once
// Where the split view controller's divider goes, in points from the top; no widgets.

// Collapsing leaves the second pane collapseHeight.
inline double tvk_collapsedSplitPosition(double boundsHeight, double collapseHeight) { return boundsHeight - collapseHeight; }

// Expanding returns the divider to where it was when the pane collapsed, moved by
// what the view grew since (lastPosition, lastHeight: remembered at the collapse).
// A shrunken view never leaves the upper pane less than half; a position that would
// leave the lower pane no more than twice the collapsed height splits the view in two.
inline double tvk_expandedSplitPosition(double height, double collapseHeight, double lastPosition, double lastHeight) {
    const double grown = height - lastHeight;
    double position = lastPosition + grown;
    if (grown < 0 && position <= height / 2) position = height / 2;
    if (position >= height - 2 * collapseHeight) position = height / 2;
    return position;
}

// Whether panes of these heights count as collapsed (a divider dragged down to the
// strip counts).
inline bool tvk_isSecondPaneCollapsed(double firstPaneHeight, double viewHeight, double collapseHeight) {
    return firstPaneHeight >= viewHeight - collapseHeight - 1;
}
