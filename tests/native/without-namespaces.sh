#!/bin/sh
# Runs a command without the right to create network namespaces: root drops CAP_SYS_ADMIN for it, any
# other user never had it.
if [ "$(id -u)" = 0 ]; then
	exec setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin -- "$@"
fi
exec "$@"
