#!/usr/bin/env bash
# scripts/unbraced-bodies names exactly the bodies that are neither braced nor
# one line on their statement's own line: a fixture of cases that keep the
# rule (multi-line conditions among them) and cases that break it, each of
# those marked BREAKS on the line the script must name.
#   unbraced_bodies_test.sh SCRIPTS_DIR SCRATCH_DIR
set -uo pipefail
scripts=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/launcher" "$scratch/tests"
cat >"$scratch/launcher/cases.cpp" <<'EOF'
// if (a comment) that looks like a statement
//     x();
int keeps(int a, int b)
{
    if (a) return 1;
    if (a &&
        b) return 2;
    if (a ||
        b) {
        a = b;
    }
    for (int i = 0;
         i < b; ++i) a += i;
    while (a > b) --a;
    while (a < b) {
        ++a;
    }
    do {
        --a;
    } while (a > 0);
    for (; a < 3; ++a);
    if (a) {
        b = 1;
    } else if (b) {
        b = 2;
    } else {
        b = 3;
    }
    if constexpr (sizeof(int) == 4) return 4;
    const char* text = "if (a)\n    b;";
    const char16_t unit = u'\'';
    const wchar_t separator = L'\\';
    const int thousand = 1'000;
    for (int i = 0; i < 2; ++i) if (i) a += [&] { return b; }();
#if defined(X) || \
    defined(Y)
    a = 0;
#endif
    return text[0] + unit + separator + thousand;
}

int breaks(int a, int b)
{
    if (a)  // BREAKS
        return 1;
    if (a &&
        b)  // BREAKS
        return 2;
    for (int i = 0; i < b; ++i)  // BREAKS
        a += i;
    while (a > b)  // BREAKS
        --a;
    if (a) {
        b = 1;
    } else  // BREAKS
        b = 2;
    if (a) b = first(a,  // BREAKS
                     b);
    for (int i = 0; i < b; ++i)  // BREAKS
        if (i) a += i;
    return a;
}
EOF
# Outside the product's folders the rule is not checked.
cat >"$scratch/tests/outside.cpp" <<'EOF'
void outside(int a)
{
    if (a)
        a = 0;
}
EOF
expected=$(grep -n 'BREAKS' "$scratch/launcher/cases.cpp" | cut -d: -f1 | sed 's|^|launcher/cases.cpp:|')
actual=$(python3 "$scripts/unbraced-bodies" "$scratch" launcher | cut -d: -f1,2 | sort -t: -k2 -n)
status=0
python3 "$scripts/unbraced-bodies" "$scratch" launcher >/dev/null || status=$?
failures=0
if [ "$expected" != "$actual" ]; then
  echo "FAILED: the lines named differ from the lines marked BREAKS"
  diff <(echo "$expected") <(echo "$actual")
  failures=$((failures + 1))
fi
if [ "$status" -ne 1 ]; then
  echo "FAILED: exit status $status for a tree that breaks the rule, 1 expected"
  failures=$((failures + 1))
fi
if python3 "$scripts/unbraced-bodies" "$scratch" | grep -q '^tests/'; then
  echo "FAILED: tests/ is checked by default"
  failures=$((failures + 1))
fi
rm -rf "$scratch"
[ $failures -eq 0 ] && echo "ok: $(echo "$expected" | wc -l) bodies named, none of the kept ones"
[ $failures -eq 0 ]
