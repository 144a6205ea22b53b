// A helper process for the secret-store tests: one store operation on the entry SERVICE/shared,
// so that a test can run it against another bus.
//   store_probe load|store|delete SERVICE
// Prints "record", "none", "ok" or "failure: <text>".
#include <cstdio>
#include <string>

#include "shared-signin/src/record_store.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/shared_record.hpp"

using namespace tovek::signin;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string op = argv[1];
  const StoreSpec spec{argv[2], "shared"};
  std::string out;
  if (op == "load") {
    const auto r = load_shared_record(spec);
    out = !r ? "failure: " + r.error().text : *r ? "record" : "none";
  } else if (op == "store") {
    const auto r = store_secret(spec, shared_record_json(*make_shared_record("u", "0123456789abcdef")));
    out = r ? "ok" : "failure: " + r.error().text;
  } else if (op == "delete") {
    const auto r = delete_secret(spec);
    out = r ? "ok" : "failure: " + r.error().text;
  } else {
    return 2;
  }
  std::printf("%s\n", out.c_str());
  return 0;
}
