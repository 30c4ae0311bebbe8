// The tag reader builds its tables of tag names (a dozen formats, hundreds of names, upper-cased one by
// one) anew for every file it reads: in the page's engine that costs more than reading a small file's
// tags. The tables never change once built, so the page build makes every read share one set. The build
// stops when the line this rewrites is not found, so a new version of the reader cannot drop the change
// silently.
import type { Plugin } from 'vite';

const collector = /music-metadata\/lib\/common\/MetadataCollector\.js$/;
const perRead = 'this.tagMapper = new CombinedTagMapper();';
const shared = 'this.tagMapper = sharedTagMapper ??= new CombinedTagMapper();';

export function sharedTagMapper(): Plugin {
	return {
		name: 'halvix-shared-tag-mapper',
		transform(code, id) {
			if (!collector.test(id)) return null;
			if (!code.includes(perRead)) throw new Error(`${id}: the tag mapper is no longer built per read`);
			return { code: `let sharedTagMapper;\n${code.replace(perRead, shared)}`, map: null };
		}
	};
}
