// The bridge script: the page global `window.shell` on top of WebKit's script-message channel.
//
// Every call is one JSON message: {"kind": "command", "name", "args"} for the program's commands
// and {"kind": "operation", "name", "args"} for the shell's own operations, so that neither can
// be taken for the other. The reply is a text: "o" followed by the JSON value, or "e" followed
// by the error text, which rejects the call as a plain string. Events come back through the
// dispatch function that the script fixes on the window; the shell calls it by name.
#include "shell/shell.h"

namespace vintrela::shell {

std::string bridge_script() {
    return R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.vintrela;
  if (!channel || Object.prototype.hasOwnProperty.call(window, "shell")) return;
  // Captured now, so that later changes to the page's globals cannot redirect the bridge.
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const P = Promise;
  const listeners = new Map();

  function send(kind, name, args) {
    let text;
    try {
      text = stringify({ kind, name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return P.reject(String(e && e.message ? e.message : e));
    }
    return new P((resolve, reject) => {
      let sent;
      try {
        sent = post(text);
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      P.resolve(sent).then(
        (reply) => {
          if (typeof reply !== "string" || reply.length === 0) {
            reject("the shell sent no answer");
          } else if (reply[0] === "o") {
            try {
              resolve(parse(reply.slice(1)));
            } catch {
              reject("the shell's answer is not JSON");
            }
          } else {
            reject(reply.slice(1));
          }
        },
        (e) => reject(String(e && e.message ? e.message : e)),
      );
    });
  }

  function dispatch(event, payload) {
    const list = listeners.get(event);
    if (!list) return;
    let value;
    try {
      value = parse(payload);
    } catch {
      return;
    }
    for (const callback of list.slice()) {
      try {
        callback(Object.freeze({ event, payload: value }));
      } catch (e) {
        setTimeout(() => { throw e; });
      }
    }
  }

  function listen(event, callback) {
    if (typeof callback !== "function") return P.reject("listen needs a callback");
    const name = String(event);
    return send("operation", "event:listen", { event: name }).then(() => {
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(callback);
    });
  }

  const op = (name) => () => send("operation", name, {});
  const current = Object.freeze({
    show: op("window:show"),
    minimize: op("window:minimize"),
    close: op("window:close"),
    startDragging: op("window:start_dragging"),
  });

  const shell = Object.freeze({
    invoke: (name, args) => send("command", name, args),
    listen,
    currentWindow: () => current,
  });
  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, "shell", { ...fixed, enumerable: true, value: shell });
  Object.defineProperty(window, "__vintrelaDispatch", { ...fixed, value: Object.freeze(dispatch) });

  // A primary press on a drag region moves the window; the shell takes the press itself from
  // the system, so the page cannot invent one. A second click of a double click starts nothing.
  window.addEventListener(
    "mousedown",
    (e) => {
      if (e.button !== 0 || e.detail > 1 || !(e.target instanceof Element)) return;
      if (!e.target.closest("[data-shell-drag]")) return;
      e.preventDefault();
      send("operation", "window:start_dragging", {}).catch(() => {});
    },
    true,
  );
})();
)JS";
}

}  // namespace vintrela::shell
