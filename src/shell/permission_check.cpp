/*
 * Decides whether a page may call a command. Each of the grant's two tables, denied and allowed,
 * is searched by the command's full name, and the entry found is matched against the calling
 * window, webview and origin. A matching deny wins over any allow, and without a matching allow
 * the answer is no.
 */
#include <algorithm>

#include "shell/context.hpp"

namespace vellorin::shell {
namespace {

// lower_bound needs the table sorted by full_name, ascending. Answers nullptr when no entry has
// exactly that name.
const CommandGrants* find(const std::vector<CommandGrants>& table, std::string_view name) {
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const CommandGrants& e, std::string_view n) { return e.full_name < n; });
  return it != table.end() && it->full_name == name ? &*it : nullptr;
}

bool grant_matches(const OperationGrant& g, std::string_view window, std::string_view webview, Origin origin) {
  if (g.origin != origin) return false;
  auto any = [](const std::vector<LabelPattern>& ps, std::string_view label) {
    return std::any_of(ps.begin(), ps.end(), [&](const LabelPattern& p) { return p.matches(label); });
  };
  // The origin must be equal, and then either label is enough. A grant with no patterns in both
  // lists matches nothing.
  return any(g.webviews, webview) || any(g.windows, window);
}

bool any_grant(const CommandGrants* e, std::string_view window, std::string_view webview, Origin origin) {
  return e != nullptr && std::any_of(e->grants.begin(), e->grants.end(), [&](const OperationGrant& g) {
           return grant_matches(g, window, webview, origin);
         });
}

}  // namespace

bool permission_allows(const PermissionGrant& grant, std::string_view full_name, std::string_view window_label,
                       std::string_view webview_label, Origin origin) {
  // The deny table is checked first, so a call that both tables match is refused.
  if (any_grant(find(grant.denied, full_name), window_label, webview_label, origin)) return false;
  return any_grant(find(grant.allowed, full_name), window_label, webview_label, origin);
}

}  // namespace vellorin::shell
