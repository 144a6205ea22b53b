// The dispatcher and the permission catalogue each list the application's page commands; a
// name in one list only is a command that pages cannot reach or a grant that nothing serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "context/permission_catalog_contents.hpp"
#include "src/commands/dispatch.hpp"
#include "tests/support/name_lists.hpp"

namespace {

using namespace tovek;

std::vector<std::string> dispatched() {
  std::vector<std::string> names;
  for (std::string_view name : app::page_command_names()) names.emplace_back(name);
  return names;
}

// The commands that the catalogue's own entry allows: what the access table grants pages.
std::vector<std::string> catalogued() {
  const acl::PermissionCatalog catalog = context::build_permission_catalog();
  std::vector<std::string> names;
  for (const auto& [id, rule] : catalog.at(std::string(context::app_permissions_key)).permissions) {
    names.insert(names.end(), rule.allow.begin(), rule.allow.end());
  }
  return names;
}

constexpr std::string_view dispatcher =
    "in the dispatcher (src/commands/dispatch.cpp); pages are refused it (\"not allowed by ACL\") until "
    "app_commands in context/permission_catalog_contents.cpp names it too";
constexpr std::string_view catalogue =
    "in app_commands (context/permission_catalog_contents.cpp); pages are granted it but answered \"not found\" "
    "until the dispatcher has a row for it";

TEST(CommandTable, DispatcherAndCatalogueNameTheSameCommands) {
  EXPECT_TRUE(test::same_names(dispatched(), dispatcher, catalogued(), catalogue));
}

TEST(CommandTable, EveryNameHasOneRow) {
  // A second row of a name would never be reached.
  std::vector<std::string> names = dispatched();
  std::ranges::sort(names);
  const auto repeat = std::ranges::adjacent_find(names);
  if (repeat != names.end()) ADD_FAILURE() << "a second dispatcher row for " << *repeat;
}

}  // namespace
