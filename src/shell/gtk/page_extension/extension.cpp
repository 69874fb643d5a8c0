// The program's extension of the engine's web process: it takes bytes answers that the host
// sends beside their replies as sealed memory files, and hands each to the bridge's script as an
// ArrayBuffer, copied once from the mapped file. The engine would otherwise carry the
// bytes as a response body in pieces of 8 KiB, each its own message with a shared mapping made
// and unmapped on both sides: about 80 of them for one frame of the lens.
//
// Built without the sanitizers: it is loaded into the engine's own process.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "shell/gtk/page_extension/answer_shelf.hpp"

namespace vellorin::shell::gtk {
namespace {

void unmap(void* data, std::size_t size) {
  if (data != nullptr) munmap(data, size);
}

AnswerShelf& shelf() {
  static AnswerShelf waiting(unmap);
  return waiting;
}

// The host sealed the file against writes and resizing before it sent it; a file that is not
// sealed so, or is shorter than it says, could change or vanish under the page's buffer.
void* map_sealed(int fd, std::uint64_t size) {
  constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_WRITE;
  const int seals = fcntl(fd, F_GET_SEALS);
  struct stat st {};
  if (seals < 0 || (seals & kNeeded) != kNeeded || fstat(fd, &st) != 0 || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) != size || size == 0) {
    return nullptr;
  }
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  return data == MAP_FAILED ? nullptr : data;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kAnswerMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)")) || fds == nullptr ||
      g_unix_fd_list_get_length(fds) != 1) {
    return TRUE;
  }
  const char* token = nullptr;
  guint64 size = 0;
  g_variant_get(parameters, "(&st)", &token, &size);
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return TRUE;
  void* data = map_sealed(fd, size);
  close(fd);
  // An answer that cannot be mapped is left out: the page finds no answer under its token and
  // fails the call instead of reading something else.
  if (data != nullptr) shelf().put(token, data, static_cast<std::size_t>(size), webkit_web_page_get_id(page));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

// The page's half of the bridge calls this with the token of a reply: an ArrayBuffer with the
// answer's bytes, or null when no answer waits under the token. The buffer is the script
// engine's own (it keeps its buffers in a reserved region and refuses memory from elsewhere),
// so the bytes are copied once, from the mapped file into it.
JSCValue* take_answer(const char* token, gpointer) {
  JSCContext* context = jsc_context_get_current();
  if (token == nullptr) return jsc_value_new_null(context);
  auto item = shelf().take(token);
  if (!item) return jsc_value_new_null(context);
  JSCValue* buffer = nullptr;
  JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
  if (constructor != nullptr && jsc_value_is_constructor(constructor)) {
    buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE, static_cast<double>(item->size), G_TYPE_NONE);
  }
  if (constructor != nullptr) g_object_unref(constructor);
  gsize size = 0;
  void* into = buffer != nullptr && jsc_value_is_array_buffer(buffer) ? jsc_value_array_buffer_get_data(buffer, &size)
                                                                      : nullptr;
  if (into == nullptr || size != item->size) {
    unmap(item->data, item->size);
    if (buffer != nullptr) g_object_unref(buffer);
    return jsc_value_new_null(context);
  }
  std::memcpy(into, item->data, size);
  unmap(item->data, item->size);
  return buffer;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  // A new document: the answers that waited for the one before are nobody's now.
  shelf().release_page(webkit_web_page_get_id(page));
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr || !std::string_view(uri).starts_with(kPagesOriginPrefix)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return;
  JSCValue* take = jsc_value_new_function(context, "takeAnswer", G_CALLBACK(take_answer), nullptr, nullptr,
                                          JSC_TYPE_VALUE, 1, G_TYPE_STRING);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, kTakeAnswerGlobal, JSC_VALUE_PROPERTY_CONFIGURABLE, take);
  g_object_unref(global);
  g_object_unref(take);
  g_object_unref(context);
}

}  // namespace
}  // namespace vellorin::shell::gtk

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  using namespace vellorin::shell::gtk;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
