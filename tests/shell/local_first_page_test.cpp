// The shell's own first page opens under the local scheme although remote pages cannot reach
// it: a load the shell starts is not a page's.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "context/app_context_builder.hpp"
#include "platform/shell/app.hpp"

namespace tovek::shell {
namespace {

struct Outcome {
  App* app = nullptr;
  std::string finished;  // the view's address when its load finished
  std::string failure;
};

TEST(LocalFirstPage, OpensInTheWindow) {
  auto context = context::build_app_context(context::make_asset_store());
  ASSERT_TRUE(context) << context.error();
  Outcome outcome;
  Builder builder;
  builder.setup([&outcome](App& app) -> std::expected<void, std::string> {
    outcome.app = &app;
    WindowOptions options;
    options.label = "main";
    options.first_page = LocalPage{"index.html"};
    options.visible = true;
    auto window = app.create_window(options);
    if (!window) return std::unexpected(window.error());
    (*window)->with_web_view([&outcome](WebKitWebView* view) {
      g_signal_connect(view, "load-failed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
                         static_cast<Outcome*>(data)->failure = std::string(uri) + ": " + error->message;
                         return FALSE;
                       }),
                       &outcome);
      g_signal_connect(view, "load-changed",
                       G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                         auto* seen = static_cast<Outcome*>(data);
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         seen->finished = webkit_web_view_get_uri(v);
                         seen->app->exit(0);
                       }),
                       &outcome);
    });
    // A bound on a broken load, not a measure of speed.
    g_timeout_add_seconds(
        30,
        +[](gpointer data) {
          static_cast<Outcome*>(data)->app->exit(1);
          return G_SOURCE_REMOVE;
        },
        &outcome);
    return {};
  });
  auto app = builder.build(std::move(*context));
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.finished, "tovek://localhost/index.html");
}

}  // namespace
}  // namespace tovek::shell
