// The shared sign-in record as stored by any shell: reading it never fails other than by giving
// none, the rules decide what a read record means, and what we write for a record reads back as
// that record, byte for byte the compact JSON a general JSON writer makes.
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.hpp"
#include "shared-signin/src/shared_record.hpp"

using namespace tovek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const auto parsed = signin::parse_shared_record(text);
  const auto read = signin::read_shared_record(text);
  fuzz::check(read == (parsed && signin::is_valid_shared_record(*parsed) ? parsed : std::nullopt),
              "reading is parsing followed by the rules");
  if (!parsed) return 0;

  const std::string written = signin::shared_record_json(*parsed);
  nlohmann::ordered_json expected;
  expected["v"] = parsed->v;
  expected["user_id"] = parsed->user_id;
  expected["refresh_token"] = parsed->refresh_token;
  expected["updated_at"] = parsed->updated_at;
  fuzz::check(written == expected.dump(), "the record is written as compact JSON", written);
  fuzz::check(signin::parse_shared_record(written) == parsed, "a written record reads back the same", written);
  return 0;
}
