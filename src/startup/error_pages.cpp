/*
 * Fills the shell's error page texts in Persian when the window title equals the Persian constant,
 * and otherwise replaces three of the shell's default strings. The language follows the title
 * already chosen, so the locale is not read again here.
 */
#include "src/startup/error_pages.hpp"

#include "src/startup/locale_rules.hpp"

namespace tovek::app {

shell::ErrorPageTexts error_page_texts(std::string_view window_title) {
  shell::ErrorPageTexts texts;
  // The match is byte for byte, so a title that differs at all gets the English texts.
  if (window_title == persian_title) {
    texts.language = "fa";
    texts.right_to_left = true;
    texts.unreachable_title = "دسترسی به پلتفرم ممکن نیست";
    texts.unreachable_text =
        "اتصال شبکه را بررسی کنید. به‌محض پاسخ پلتفرم، صفحه "
        "خودکار "
        "دوباره "
        "بارگیری "
        "می‌شود.";
    texts.failed_title = "صفحه بارگیری نشد";
    texts.failed_text = "هنگام بارگیری صفحه خطایی رخ داد. کمی بعد دوباره تلاش کنید.";
    texts.crashed_title = "صفحه از کار افتاد";
    texts.crashed_text =
        "صفحه چند بار پشت سر هم از کار افتاد، از این رو خودکار دوباره بارگیری "
        "نمی‌شود.";
    texts.certificate_title = "گواهی پلتفرم تأیید نشد";
    texts.certificate_text = "اتصال امن نیست، از این رو صفحه بارگیری نشد.";
    texts.retry = "تلاش دوباره";
    return texts;
  }
  // The shell's own words, but for the platform's name.
  texts.unreachable_title = "The platform cannot be reached";
  texts.unreachable_text =
      "Check the network connection. The page loads by itself as soon as the platform answers.";
  texts.certificate_title = "The platform's certificate could not be verified";
  // Language, direction, retry and the other texts not set above keep the defaults of
  // ErrorPageTexts.
  return texts;
}

}  // namespace tovek::app
