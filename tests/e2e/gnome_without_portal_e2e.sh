#!/usr/bin/env bash
# GNOME (headless mutter) with the portal's consent declined and no /dev/uinput: XWayland windows
# keep the XTest paste, and a native window gets nothing typed, the transcript staying on the
# clipboard for Ctrl+V. See gnome_portal_dictation_e2e.sh.
#   gnome_without_portal_e2e.sh APP
GNOME_PORTAL_ANSWER=decline exec bash "$(dirname "${BASH_SOURCE[0]}")/gnome_portal_dictation_e2e.sh" "$@"
