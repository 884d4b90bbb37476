# Sourced by test.sh and scripts/fuzz.sh. The sanitizers split their options
# at spaces, colons and commas, so a path in an option is kept whole by quotes
# in their own syntax: double quotes, or single quotes around a path that
# holds a double quote. A path holding both cannot be given; the caller stops.

# lsan_options: the LeakSanitizer options, with the suppressions of
# scripts/lsan.supp given by their full path.
lsan_options() {
    local supp
    supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp"
    case $supp in
        *\"*\'* | *\'*\"*)
            echo "error: the sanitizers cannot be given a path holding both quote characters: $supp" >&2
            return 1
            ;;
        *\"*) printf "suppressions='%s':print_suppressions=0\n" "$supp" ;;
        *) printf 'suppressions="%s":print_suppressions=0\n' "$supp" ;;
    esac
}
