// fmt's compiled part, for the builds where everything is linked into the
// programs (the static Linux programs, Windows), which have no fmt library to
// link: compiled once here, not inline in every file that formats (fmt's
// header-only mode), which made those builds about twice as slow.
//
// Without FMT_HEADER_ONLY, fmt's headers declare its functions and the
// templates below; format-inl.h defines them, and each template named here is
// one that the headers declare and leave to the library to instantiate.
#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {

template FMT_API auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template FMT_API auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;

template FMT_API locale_ref::locale_ref(const std::locale& loc);
template FMT_API auto locale_ref::get<std::locale>() const -> std::locale;

template FMT_API auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template FMT_API auto thousands_sep_impl(locale_ref) -> thousands_sep_result<wchar_t>;
template FMT_API auto decimal_point_impl(locale_ref) -> char;
template FMT_API auto decimal_point_impl(locale_ref) -> wchar_t;

// fmt 10 (Debian 13) also leaves the formatting loop to the library; fmt 9
// (Debian 12) has every file instantiate it.
#if FMT_VERSION >= 100000
template FMT_API void vformat_to(buffer<char>&, string_view, typename vformat_args<>::type,
                                 locale_ref);
#endif

}  // namespace detail
FMT_END_NAMESPACE
