#!/bin/bash
# Healthy once the server answers on its socket (the options of the official
# image's script are accepted and need nothing more here).
exec mariadb-admin --socket=/run/mysqld/mysqld.sock -uroot ping >/dev/null
