#pragma once
// How deeply TinyXML will nest the elements of a text, found without recursion. The
// parser recurses once per element level and has no limit of its own, so a hostile file
// (stats.dat) could exhaust the stack; the text is measured first.

#include <QByteArray>

// True when TinyXML, reading text as UTF-8, would enter more than limit nested elements.
// Never false where the parser goes deeper: the walk follows the parser's own reading of
// every byte (which bytes start an element name, what counts as white space, entities
// that run past quotes and markup, declarations, comments, CDATA, unknown markup, end
// tags). Where the parser would stop at an error the walk may go on, which can only
// report more depth. The text must be complete UTF-8 without NUL bytes, as the parser
// itself needs.
bool NestsDeeperThan(const QByteArray& text, int limit);
