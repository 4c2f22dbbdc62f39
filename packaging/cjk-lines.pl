#!/usr/bin/perl
# Makes a Chinese manual page read as Chinese is set: groff breaks lines at spaces only, so a break
# point (\:) goes between two Chinese characters, never before a closing mark (，。） and the like),
# and a text line that ends in Chinese joins the next one without the space an input line's end
# makes (\c). Requests and the NAME line (read by whatis) are left as they are.
use strict;
use warnings;
use utf8;
use open qw(:std :encoding(UTF-8));

my $han = qr/[\x{3400}-\x{9FFF}]/;
my $after = qr/(?:$han|[，。；：、）”！？])/;   # a break may follow these
my $before = qr/(?:$han|[“（])/;              # and precede these
my @lines = <STDIN>;
for my $i (0 .. $#lines) {
    next if $lines[$i] =~ /^[.']/ || $lines[$i] =~ /^quorvane \\-/;
    $lines[$i] =~ s/($after)(?=$before)/$1\\:/g;
    if ($i < $#lines && $lines[$i + 1] =~ /^$before/ && $lines[$i] =~ s/($after)\n\z/$1\\:\\c\n/) {
    }
}
print @lines;
