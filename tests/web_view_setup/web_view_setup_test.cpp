/*
 * Checks that enable_webrtc_and_media switches on both features in the settings object a WebKitGTK
 * view already holds.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "src/entry/setup.hpp"

namespace tovek::app {
namespace {

TEST(WebViewSetup, TurnsOnWebRtcAndMediaStreams) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
  // Sinking the floating reference makes the test own the view, hence the unref at the end.
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Both are forced off first, so WebKit's defaults can't satisfy the checks.
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  enable_webrtc_and_media(view);
  EXPECT_TRUE(webkit_settings_get_enable_webrtc(settings));
  EXPECT_TRUE(webkit_settings_get_enable_media_stream(settings));
  g_object_unref(view);
}

}  // namespace
}  // namespace tovek::app
