#!/usr/bin/perl
# Answers with this script's own absolute path on the server.
use strict;
use warnings;
use Cwd qw(abs_path);

my $path = $ENV{SCRIPT_FILENAME} || abs_path($0);
print "Content-Type: text/plain\r\n\r\n";
print $path;
