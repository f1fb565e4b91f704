// keeps the library non-empty until it has sources
namespace { [[maybe_unused]] int placeholder_reports = 0; }
