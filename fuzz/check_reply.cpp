// The reading of a sign-in reply: two bytes of status, one byte for "the body arrived in full",
// then the body. The status decides Rejected and Unavailable, an incomplete body is a BadReply,
// and a complete 2xx body is accepted exactly when the strict JSON reader takes it.
#include "shared-signin/src/net/check_reply.hpp"
#include "fuzz/fuzz_support.hpp"
#include "shared-signin/src/json_reader.hpp"

using namespace tovek;
using signin::NetErrorKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  signin::HttpReply reply;
  reply.status = (data[0] << 8 | data[1]) % 700;
  reply.body_complete = data[2] & 1;
  reply.body.assign(fuzz::as_text(data + 3, size - 3));

  const auto checked = signin::check_reply(reply);
  if (reply.status == 401 || reply.status == 403) {
    fuzz::check(!checked && checked.error() == NetErrorKind::Rejected, "401 and 403 are Rejected");
  } else if (reply.status < 200 || reply.status > 299) {
    fuzz::check(!checked && checked.error() == NetErrorKind::Unavailable, "other non-2xx are Unavailable");
  } else if (!reply.body_complete) {
    fuzz::check(!checked && checked.error() == NetErrorKind::BadReply, "an incomplete body is a BadReply");
  } else {
    const auto document = signin::read_json_document(reply.body);
    fuzz::check(checked.has_value() == document.has_value(), "a complete 2xx reply is its JSON value");
    if (checked)
      fuzz::check(*checked == document->value, "the reply's value is the body's value");
    else
      fuzz::check(checked.error() == NetErrorKind::BadReply, "a body that is not JSON is a BadReply");
  }
  return 0;
}
