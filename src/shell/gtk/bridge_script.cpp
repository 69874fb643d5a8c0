// The page's half of the bridge, injected at document start into every window's page.

#include <nlohmann/json.hpp>

#include "shell/gtk/app.hpp"

namespace vellorin::shell::gtk {
namespace {

constexpr const char* kScript = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VELLORIN_SHELL__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.vellorinBridge;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const label = __LABEL__;
  const listeners = new Map();
  const nativeBase64 = typeof Uint8Array.fromBase64 === 'function' && typeof Uint8Array.prototype.toBase64 === 'function';

  function encode(bytes) {
    if (nativeBase64) return bytes.toBase64();
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  function decode(text) {
    if (nativeBase64) return Uint8Array.fromBase64(text);
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  }
  function reason(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function invoke(cmd, args) {
    let message;
    try {
      const name = String(cmd);
      if (args instanceof Uint8Array) message = { cmd: name, raw: encode(args) };
      else if (args instanceof ArrayBuffer) message = { cmd: name, raw: encode(new Uint8Array(args)) };
      else if (typeof args === 'string') message = { cmd: name, args: args };
      else message = { cmd: name, args: args === undefined ? '{}' : JSON.stringify(args) };
    } catch (e) {
      return Promise.reject(reason(e));
    }
    let sent;
    try {
      sent = post(message);
    } catch (e) {
      return Promise.reject(reason(e));
    }
    return Promise.resolve(sent).then(
      (reply) => {
        if (reply && reply.ok === true) {
          if (typeof reply.bytes === 'string') return decode(reply.bytes);
          if (typeof reply.json === 'string') {
            try {
              return JSON.parse(reply.json);
            } catch (e) {
              throw reason(e);
            }
          }
          return null;
        }
        throw reply && typeof reply.error === 'string' ? reply.error : 'no answer from the host';
      },
      (e) => {
        throw reason(e);
      });
  }

  function deliver(event, payloadText) {
    const list = listeners.get(event);
    if (!list || list.length === 0) return;
    let payload = null;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      payload = null;
    }
    for (const handler of list.slice()) {
      try {
        handler(payload);
      } catch (e) {
        setTimeout(() => { throw e; }, 0);
      }
    }
  }

  function addListener(event, handler) {
    if (typeof handler !== 'function') return;
    const name = String(event);
    let list = listeners.get(name);
    if (!list) listeners.set(name, (list = []));
    list.push(handler);
  }

  function removeListener(event, handler) {
    const list = listeners.get(String(event));
    if (!list) return;
    const at = list.indexOf(handler);
    if (at >= 0) list.splice(at, 1);
  }

  // Drag regions: a primary press on an element that carries the attribute moves the window,
  // a double press asks for the maximise toggle.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (!(target instanceof Element) || !target.hasAttribute('data-vellorin-drag-region')) return;
    if (target.getAttribute('data-vellorin-drag-region') === 'false') return;
    const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, JSON.stringify({ label })).catch(() => {});
  });

  Object.defineProperty(window, '__VELLORIN_SHELL__', {
    value: Object.freeze({ label, invoke, deliver, addListener, removeListener }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)js";

}  // namespace

std::string bridge_script(std::string_view window_label) {
  std::string script = kScript;
  std::string label = nlohmann::json(std::string(window_label)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  static constexpr std::string_view kMark = "__LABEL__";
  auto at = script.find(kMark);
  if (at != std::string::npos) script.replace(at, kMark.size(), label);
  return script;
}

}  // namespace vellorin::shell::gtk
