#!/usr/bin/env bash
# Fails when a commit made since the rule came in has a subject line longer than 72 characters
# (a longer story goes in the body). Skipped (77) outside a git checkout or in a shallow clone
# that does not reach back to where the rule began.
#   commit_subjects.sh SOURCE_DIR
set -u
readonly rule_began=fd2b842beebeb2cb95e68a702e677134b034eb85
readonly limit=72
cd "${1:?usage: commit_subjects.sh SOURCE_DIR}" || exit 2
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
git cat-file -e "$rule_began^{commit}" 2>/dev/null || { echo "history does not reach $rule_began: skipped"; exit 77; }
# Characters, not bytes: a subject may hold an arrow or a dash.
export LC_ALL=C.UTF-8
long=""
while IFS=$'\t' read -r commit subject; do
    [ "${#subject}" -gt "$limit" ] && long+="$commit (${#subject}): $subject"$'\n'
done < <(git log --format='%h%x09%s' "$rule_began..HEAD")
if [ -n "$long" ]; then
    echo "commit subjects longer than $limit characters:"
    printf "%s" "$long"
    exit 1
fi
echo "every subject since $rule_began is at most $limit characters"
