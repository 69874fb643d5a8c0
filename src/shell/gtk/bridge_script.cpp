// The page's half of the bridge, injected at document start into every window's page.

#include <nlohmann/json.hpp>

#include "shell/gtk/app.hpp"
#include "shell/gtk/page_extension/answer_shelf.hpp"
#include "shell/gtk/text.hpp"

namespace vellorin::shell::gtk {
namespace {

// The page-side bridge as a template: each __NAME__ placeholder is swapped for a JavaScript
// literal by bridge_script below. Run twice in one window, it returns at once because
// __VELLORIN_SHELL__ is already defined. invoke sends raw bytes as base64 and anything else as
// JSON text; the fallback encoder converts 0x8000 bytes at a time so that the argument count of
// each fromCharCode.apply stays bounded. A reply resolves through its take, fetch or json field,
// or to null. deliver parses the payload once and walks a copy of the listener list. It rethrows a
// handler's error on a timer, so the handlers after it still run.
constexpr const char* kScript = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VELLORIN_SHELL__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.vellorinBridge;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  // The program's extension of the web process, where it is loaded, hands over bytes answers
  // that came beside their replies. Taken once: the page's own scripts never see it.
  const takeName = __TAKE_ANSWER__;
  let takeAnswer = null;
  if (Object.prototype.hasOwnProperty.call(window, takeName)) {
    const take = window[takeName];
    delete window[takeName];
    if (typeof take === 'function') takeAnswer = take;
  }
  const label = __LABEL__;
  // Known only to this script, which runs in the top frame alone: the host serves only calls
  // that carry it, so a frame of the page cannot post to the channel past this script.
  const bridgeKey = __BRIDGE_KEY__;
  // What the host takes (see text.hpp): deeper or larger calls are refused here already, with
  // the host's own error text, and a message nested deeper than that never reaches the engine's
  // transport, which recurses once per level.
  const maxDepth = __MAX_DEPTH__;
  const maxPayload = __MAX_PAYLOAD__;
  const maxPayloadText = (maxPayload / 1048576) + ' MiB';
  const listeners = new Map();
  const nativeBase64 = typeof Uint8Array.prototype.toBase64 === 'function';

  function encode(bytes) {
    if (nativeBase64) return bytes.toBase64();
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  function reason(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // True when no object or array in `value` lies more than `limit` levels deep (`value`
  // itself, if it is one, is level 1). A loop, not a recursion; an object reached again is
  // looked at again only when it is reached deeper than before, so cycles end.
  function depthWithin(value, limit) {
    if (value === null || typeof value !== 'object') return true;
    const deepest = new Map();
    const stack = [value, 1];
    while (stack.length > 0) {
      const depth = stack.pop();
      const node = stack.pop();
      if (depth > limit) return false;
      if ((deepest.get(node) || 0) >= depth) continue;
      deepest.set(node, depth);
      for (const key of Object.keys(node)) {
        const child = node[key];
        if (child !== null && typeof child === 'object') stack.push(child, depth + 1);
      }
    }
    return true;
  }
  // The same for JSON text, as the host measures it: strings are skipped.
  function textDepthWithin(text, limit) {
    let depth = 0;
    let inString = false;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (inString) {
        if (c === 92) i++;  // a backslash: the next character is escaped
        else if (c === 34) inString = false;
      } else if (c === 34) {
        inString = true;
      } else if (c === 91 || c === 123) {
        if (++depth > limit) return false;
      } else if ((c === 93 || c === 125) && depth > 0) {
        depth--;
      }
    }
    return true;
  }
  function refusal(name, key, why) {
    return 'invalid args `' + key + '` for command `' + name + '`: ' + why;
  }

  try {
    // Every message on the channel, also one posted without this script, is measured first.
    const proto = Object.getPrototypeOf(channel);
    const original = proto.postMessage;
    Object.defineProperty(proto, 'postMessage', {
      value: function postMessage(message) {
        if (!depthWithin(message, maxDepth)) {
          return Promise.reject(new TypeError('the message is nested deeper than ' + maxDepth + ' levels'));
        }
        return original.call(this, message);
      },
      writable: false,
      enumerable: false,
      configurable: false,
    });
  } catch (e) {
    // The engine keeps its own: the checks of invoke() still hold for the shell's calls.
  }

  function invoke(cmd, args) {
    let message;
    try {
      const name = String(cmd);
      if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
        const bytes = args instanceof Uint8Array ? args : new Uint8Array(args);
        if (bytes.length > maxPayload) throw refusal(name, 'raw', 'the raw bytes are larger than ' + maxPayloadText);
        message = { cmd: name, raw: encode(bytes), beside: takeAnswer !== null, key: bridgeKey };
      } else {
        if (typeof args !== 'string' && !depthWithin(args, maxDepth)) {
          throw refusal(name, 'args', 'the arguments are nested deeper than ' + maxDepth + ' levels');
        }
        let text = typeof args === 'string' ? args : args === undefined ? '{}' : JSON.stringify(args);
        if (typeof text !== 'string') text = '{}';  // JSON.stringify of a function or a symbol
        // Each UTF-16 unit is at least one byte of UTF-8.
        if (text.length > maxPayload) throw refusal(name, 'args', 'the arguments are larger than ' + maxPayloadText);
        if (!textDepthWithin(text, maxDepth)) {
          throw refusal(name, 'args', 'the arguments are nested deeper than ' + maxDepth + ' levels');
        }
        // A lone surrogate cannot be carried as UTF-8: it travels as U+FFFD, as the host reads
        // an escaped one.
        if (typeof text.toWellFormed === 'function') text = text.toWellFormed();
        message = { cmd: name, args: text, beside: takeAnswer !== null, key: bridgeKey };
      }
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
          // Raw bytes wait at a one-time address of the origin, fetched as a response body.
          if (typeof reply.take === 'string') {
            const buffer = takeAnswer ? takeAnswer(reply.take) : null;
            if (!(buffer instanceof ArrayBuffer)) throw 'no answer from the host';
            return new Uint8Array(buffer);
          }
          if (typeof reply.fetch === 'string') {
            return fetch(reply.fetch).then((response) => {
              if (!response.ok) throw 'no answer from the host';
              return response.arrayBuffer();
            }).then((buffer) => new Uint8Array(buffer), (e) => { throw reason(e); });
          }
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

// Builds the script for one window from kScript by swapping each placeholder for a literal. The
// two limits are the host's own (text.hpp), so the page refuses an oversized or over-deep call
// before posting it. For example, a window labelled main gets the line const label = "main"; and a
// kMaxPagePayload of 4194304 would make the page's refusals read "4 MiB".
std::string bridge_script(std::string_view window_label, std::string_view bridge_key) {
  std::string script = kScript;
  std::string label = nlohmann::json(std::string(window_label)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // The key is turned into a literal the same way. The script copies it into the key field of
  // every message that invoke posts.
  std::string key = nlohmann::json(std::string(bridge_key)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // Each placeholder is paired with its replacement text. The limits become plain decimal
  // integers; a depth limit of 64, for example, yields const maxDepth = 64;. The take-answer name
  // is dumped with nlohmann's default settings, so it too arrives as a JSON literal.
  const std::pair<std::string_view, std::string> marks[] = {
      {"__LABEL__", label},
      {"__BRIDGE_KEY__", key},
      {"__MAX_DEPTH__", std::to_string(kMaxArgsDepth)},
      {"__MAX_PAYLOAD__", std::to_string(kMaxPagePayload)},
      {"__TAKE_ANSWER__", nlohmann::json(kTakeAnswerGlobal).dump()},
  };
  // The marks are replaced in the order of the table, each at its first occurrence only; the
  // template holds each of them once.
  for (const auto& [mark, value] : marks) {
    auto at = script.find(mark);
    // A mark that is not found leaves the script as it is. Calling replace at npos would throw
    // std::out_of_range, because the position lies past the end.
    if (at != std::string::npos) script.replace(at, mark.size(), value);
  }
  return script;
}

}  // namespace vellorin::shell::gtk
