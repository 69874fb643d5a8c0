// The frame mark of a window's page (Window::frame_mark in shell.hpp).
//
// The mark is an element of its own at the top-left corner of the page, above all the page's
// content, one CSS pixel large and nearly transparent, so that no one sees it. It is made and
// changed by script in a world of its own, apart from the page's scripts, and made anew when
// the page has loaded (a reload drops it). Its two shades are premultiplied 0, 0, 0, 3 and
// 3, 3, 3, 3: over any backdrop B the page's pixel there is B less 3/255 of it, plus 0 or 3;
// the compositing manager adds what lies beneath the window the same way for both. So the
// screen shows the one 3 levels lighter than the other, and a reader of the screen knows when
// a frame drawn after a flip is on the screen.

#include "shell/gtk/app.hpp"
#include "shell/gtk/main_loop.hpp"

namespace vellorin::shell::gtk {
namespace {

constexpr const char* kMarkWorld = "vellorin-frame-mark";

// Called with `shade`, the colour to show. The shades: alpha 3/255 (0.0118 × 255 = 3.01).
constexpr const char* kLighter = "rgb(255 255 255 / 0.0118)";
constexpr const char* kDarker = "rgb(0 0 0 / 0.0118)";
constexpr const char* kMarkBody = R"js(
  const root = document.documentElement;
  if (!root) return false;
  let mark = null;
  for (const child of root.children) {
    if (child.localName === 'vellorin-frame-mark') mark = child;
  }
  if (!mark) {
    mark = document.createElement('vellorin-frame-mark');
    const place = [['display', 'block'], ['position', 'fixed'], ['left', '0'], ['top', '0'], ['width', '1px'],
                   ['height', '1px'], ['margin', '0'], ['padding', '0'], ['border', '0'], ['box-sizing', 'border-box'],
                   ['background-image', 'none'], ['opacity', '1'], ['transform', 'none'], ['filter', 'none'],
                   ['mix-blend-mode', 'normal'], ['visibility', 'visible'], ['pointer-events', 'none'],
                   ['z-index', '2147483647']];
    for (const [name, value] of place) mark.style.setProperty(name, value, 'important');
    mark.setAttribute('aria-hidden', 'true');
    root.appendChild(mark);
  }
  mark.style.setProperty('background-color', String(shade), 'important');
  return true;
)js";

void mark_set_cb(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);  // a page that is loading gets the mark when it has loaded
}

}  // namespace

void ShellWindow::show_frame_mark() {
  if (!alive()) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "shade", g_variant_new_string(mark_lighter_ ? kLighter : kDarker));
  webkit_web_view_call_async_javascript_function(view_.get(), kMarkBody, -1, g_variant_builder_end(&args), kMarkWorld,
                                                 nullptr, nullptr, mark_set_cb, nullptr);
}

Result<FrameMark> ShellWindow::frame_mark() const {
  return call_on_main([this]() -> Result<FrameMark> {
    if (auto s = check_alive(); !s) return fail(s.error());
    FrameMark mark;
    mark.lighter = mark_lighter_;
    mark.placed = native_->settled();
    mark.at = native_->on_screen().value_or(native_->position());
    return mark;
  });
}

Result<bool> ShellWindow::flip_frame_mark() {
  return call_on_main([this]() -> Result<bool> {
    if (auto s = check_alive(); !s) return fail(s.error());
    mark_lighter_ = !mark_lighter_;
    show_frame_mark();
    return mark_lighter_;
  });
}

}  // namespace vellorin::shell::gtk
