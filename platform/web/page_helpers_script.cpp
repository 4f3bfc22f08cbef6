/*
 * Supplies JavaScript source as a string, for a caller to place in a page; nothing runs here.
 */
#include "platform/web/page_helpers_script.h"

namespace platform::web {

QString pageHelpersScript() {
    // Defining Prototype makes a later check for that library find one. The additions to Array and
    // Element are skipped where they exist, and are non-enumerable so that for-in loops over
    // arrays don't meet them.
    return QStringLiteral(R"JS(
window.Prototype = { Version: 'portal-helpers' };
window.$ = function(id) { return typeof id == 'string' ? document.getElementById(id) : id; };
window.$$ = function(selector) { return Array.prototype.slice.call(document.querySelectorAll(selector)); };
window.$A = function(list) { return list ? Array.prototype.slice.call(list) : []; };
window.Event = window.Event || {};
Event.observe = function(target, name, handler) { target.addEventListener(name, handler, false); };
if (!Array.prototype.size) {
  Object.defineProperty(Array.prototype, 'size', { value: function() { return this.length; }, enumerable: false });
}
if (!Element.prototype.up) {
  Object.defineProperty(Element.prototype, 'up', {
    value: function(selector) {
      var parent = this.parentElement;
      return parent ? (selector ? parent.closest(selector) : parent) : undefined;
    },
    enumerable: false
  });
}
)JS");
}

}  // namespace platform::web
