// keeps the library non-empty while it has no other sources
namespace { [[maybe_unused]] int drovanaTestSupportPlaceholder = 0; }
