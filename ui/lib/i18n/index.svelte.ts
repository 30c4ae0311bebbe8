// The text dictionary: the current locale, chosen once at load and changed only by the user, and its texts.
import { english, type Edition } from './en';
import { italian, type PartialEdition } from './it';

export const supportedLocales: readonly string[] = Object.freeze(['en', 'it']);

const editions: Record<string, PartialEdition<Edition>> = { en: english, it: italian };
const storageKey = 'locale';

function browserLocale(): string | undefined {
	try {
		return navigator.language.slice(0, 2);
	} catch {
		return undefined;
	}
}

/** A stored choice wins whatever it holds; else the browser's language when offered; else English. */
function initialLocale(): string {
	const stored = localStorage.getItem(storageKey);
	if (stored !== null) return stored;
	const browser = browserLocale();
	return browser !== undefined && supportedLocales.includes(browser) ? browser : 'en';
}

let locale = $state(initialLocale());

type Entry = string | { [key: string]: Entry } | undefined;
type Group = { [key: string]: Entry };

const isGroup = (entry: Entry): entry is Group => typeof entry === 'object' && entry !== null;

/** The edition's entry when present and not empty, else the English one; groups fall back key by key. */
function fallbackView(edition: Group, fallback: Group): Group {
	return new Proxy(edition, {
		get(target, key) {
			if (typeof key !== 'string') return undefined;
			const own = target[key];
			const english = fallback[key];
			if (isGroup(own) && isGroup(english)) return fallbackView(own, english);
			return own !== undefined && own !== '' ? own : english;
		}
	});
}

const views = new Map<string, Edition>();

/** The current edition; read it while rendering, never keep it, so a change of locale shows at once. */
export function texts(): Edition {
	if (locale === 'en') return english;
	let view = views.get(locale);
	if (!view) {
		view = fallbackView((editions[locale] ?? {}) as Group, english as unknown as Group) as unknown as Edition;
		views.set(locale, view);
	}
	return view;
}

export function getLocale(): string {
	return locale;
}

export function setLocale(next: string): void {
	locale = next;
	localStorage.setItem(storageKey, next);
}
