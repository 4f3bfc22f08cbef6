#pragma once
// Layers of a graph that want to know when the pointer enters or leaves them (the
// event markers under the x axis). The hosting view finds them by walking up from
// the layer under the pointer and tells each once per stay.

class TVKGraphResponder {
public:
    virtual ~TVKGraphResponder() = default;
    virtual void mouseEnteredGraphLayer() = 0;
    virtual void mouseExitedGraphLayer() = 0;
};
