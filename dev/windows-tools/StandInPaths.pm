# The paths the hub hands the Perl stand-ins, as this system opens them: with
# SAVOLI_STAND_IN_DRIVES set (a tool run under Wine through wine_bridge.py),
# the hub names files by Windows paths, and a drive path such as C:\x\y is the
# file below that drive's folder there (stand_in_tool.py's local_path).
package StandInPaths;
use strict;
use warnings;
use Exporter 'import';

our @EXPORT_OK = qw(local_path absolute_local_path);

sub local_path {
    my ($path) = @_;
    my $drives = $ENV{SAVOLI_STAND_IN_DRIVES};
    return $path unless defined $path && defined $drives && length $drives && $path =~ m{^([A-Za-z]):[\\/](.*)$}s;
    my ($drive, $rest) = (lc $1, $2);
    return join('/', $drives, "$drive:", grep { length } split(m{[\\/]}, $rest));
}

# The file an absolute path of the caller's system names (a drive path under
# Wine, a path from / here), or undef for any other path.
sub absolute_local_path {
    my ($path) = @_;
    my $wine = length($ENV{SAVOLI_STAND_IN_DRIVES} // '');
    return undef unless $wine ? $path =~ m{^[A-Za-z]:[\\/]} : $path =~ m{^/};
    return local_path($path);
}

1;
