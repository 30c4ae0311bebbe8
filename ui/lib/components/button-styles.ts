// Button looks that several screens share, written out whole so the stylesheet build finds them.

/** The round dark action button: the medium like button, the album screen's controls, the offline toggle. */
export const circularActionButton =
	'inline-flex items-center justify-center w-12 h-12 rounded-full bg-gray-700 hover:bg-gray-800 text-white ' +
	'shadow-md cursor-pointer disabled:opacity-50 disabled:cursor-not-allowed ' +
	'focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-primary';

/** The small square ghost button of list rows. */
export const ghostSquareButton = 'btn btn-ghost btn-sm btn-square';

/** Glyph size of the row and overlay buttons: they follow the surrounding text. */
export const inlineGlyph = 'h-[1.2em] w-[1.2em]';
