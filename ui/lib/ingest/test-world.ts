// The outside world of the model-based library test: two local folder trees, an SMB share and a media
// server whose album folders the test renames, moves, retags, renumbers and breaks, answered through the
// native host's folder, share and secret commands, the media server's Browse and, in place of the tag
// reader, from the files' tags as the test holds them (an SMB file by its address behind the streaming
// proxy, a media server's by its item's address); and the MusicBrainz catalogue the enrichment and the
// matching screens read. Every read of a folder's tags is logged, so the test knows what the library has seen.
import type { IAudioMetadata } from 'music-metadata';
import type { RecordingRow, ReleaseGroupSummary, ReleaseSummary } from '$lib/musicbrainz/records';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { SmbProxyEndpoint } from '$lib/smb/proxy-endpoint.svelte';
import type { TagSourceItem } from './tags/read-track-tags';

/** A release of the catalogue: group `group`, release number `release` (two per group: g*10+1, g*10+2). */
export interface ReleaseRef {
	group: number;
	release: number;
}

export interface DiscFile {
	name: string;
	title: string;
	seconds: number;
	/** Which file it is, kept through renames and copies: what a name stops telling once a tagger renames it. */
	origin?: string;
}

/** One album's files, wherever they lie; `version` counts the changes of their tags. */
export interface Disc {
	id: number;
	files: DiscFile[];
	album: string;
	albumartist: string;
	release?: ReleaseRef;
	version: number;
	/** Of an album on several discs, each in a folder of its own: this folder's disc, and how many there are. */
	discNumber?: number;
	discCount?: number;
	/** Tagged with its release but not with its tracks' ids, as some taggers leave files. */
	untaggedTracks?: boolean;
}

export type WorldLibraryKey = 'a' | 'b' | 's' | 'm';

export interface WorldLibrary {
	key: WorldLibraryKey;
	type: 'filesystem' | 'smb' | 'dlna';
	/** A local library's root path, an SMB library's host and share, a media server's address. */
	root: string;
	/** Album folders by their path below the root; a media server's by their container id. */
	folders: Map<string, Disc>;
	/** Set while the library is added to the app. */
	libraryId?: string;
}

export const GROUPS = [1, 2, 3, 4, 5, 6, 7, 8, 9];
export const MEDIA_SERVER = 'http://127.0.0.1:8200';
export const releasesOf = (group: number) => [group * 10 + 1, group * 10 + 2];

/** A MusicBrainz id of one kind of entity and its number. */
export function mbid(kind: 'group' | 'release' | 'track' | 'artist' | 'recording', n: number): string {
	const digit = { group: 1, release: 2, track: 3, artist: 4, recording: 5 }[kind];
	return `00000000-0000-4000-8${digit}00-${n.toString(16).padStart(12, '0')}`;
}

export const numberOf = (id: unknown) => (typeof id === 'string' ? Number.parseInt(id.slice(-12), 16) : NaN);

export interface FolderRead {
	library: WorldLibraryKey;
	path: string;
	disc: number;
	version: number;
	/** The release the files were tagged with as they were read. */
	release?: ReleaseRef;
	full: boolean;
	ok: boolean;
}

export interface DiscOptions {
	release?: ReleaseRef;
	/** Lengths a second apart from those of every other disc so made, as neighbours' often are. */
	near?: boolean;
	/** Files named by their number only, as many rips are, the same in many folders. */
	numbered?: boolean;
	/** An album's tags and disc number, where the disc is one of an album's several. */
	album?: { album: string; albumartist: string; discNumber: number; discCount: number };
}

export function makeDisc(id: number, tracks: number, options: DiscOptions = {}): Disc {
	const files = Array.from({ length: tracks }, (_, i) => {
		const title = `Song ${id}.${i + 1}`;
		const number = String(i + 1).padStart(2, '0');
		const seconds = options.near ? 200 + i + (id % 2) : 200 + id * 7 + i;
		const name = options.numbered ? `${number}.flac` : `${number} ${title}.flac`;
		return { name, title, seconds, origin: `${id}.${i + 1}` };
	});
	const tags = options.album ?? { album: `Album ${id}`, albumartist: `Artist ${id}` };
	return { id, files, ...tags, release: options.release, version: 0 };
}

const disc = (id: number, tracks: number, release?: ReleaseRef) => makeDisc(id, tracks, { release });

/** The folders each library holds at the start, and the albums kept aside to replace a folder's files with. */
export interface WorldShape {
	folders: Record<WorldLibraryKey, [string, Disc][]>;
	spares: Disc[];
}

export class World {
	libraries: Record<WorldLibraryKey, WorldLibrary>;
	/** Albums not in any folder yet, to replace a folder's files with. */
	spares: Disc[];
	failures = new Map<string, 'once' | 'always'>();
	reads: FolderRead[] = [];
	/** The folders, by key, whose reads an injected failure made fail, in the order of the reads. */
	failedReads: string[] = [];
	/** Runs before each read of a folder's tags, for a step that acts in the middle of a job. */
	beforeRead?: () => void;
	#counter = 0;
	/** A media server's item number of each of its files, by container id and file name. */
	#items = new Map<string, number>();
	#itemCounter = 0;
	#secrets = new Map<string, string>();
	/**
	 * The files of each folder read so far of its disc as it is now: a deep pass reads only the files its
	 * job's fast pass did not, and the two together read the folder whole.
	 */
	#filesRead = new Map<string, { disc: number; version: number; names: Set<string> }>();
	#host: FakeHost;

	constructor(shape?: WorldShape) {
		const library = (
			key: WorldLibraryKey,
			type: WorldLibrary['type'],
			root: string,
			folders: [string, Disc][]
		) => ({ key, type, root, folders: new Map(shape?.folders[key] ?? folders) }) satisfies WorldLibrary;
		this.libraries = {
			a: library('a', 'filesystem', '/music/a', [
				['Artist 1/Album 1', disc(1, 3)],
				['Artist 1/Album 2', disc(2, 3, { group: 1, release: 11 })],
				['Artist 3/Album 3', disc(3, 1)]
			]),
			b: library('b', 'filesystem', '/music/b', [
				['Artist 4/Album 4', disc(4, 2, { group: 2, release: 21 })]
			]),
			s: library('s', 'smb', '127.0.0.1/music', [
				['Artist 5/Album 5', disc(5, 2)],
				['Artist 6/Album 6', disc(6, 3, { group: 3, release: 31 })]
			]),
			m: library('m', 'dlna', MEDIA_SERVER, [
				['64$1', disc(9, 2)],
				['64$2', disc(10, 2, { group: 7, release: 71 })]
			])
		};
		this.spares = shape?.spares ?? [disc(7, 2), disc(8, 3, { group: 4, release: 41 })];
		if (shape) this.rebuildServer();
		else this.renumber();
		this.#host = installFakeHost({
			scan_filesystem: ({ rootPath, onEvent }) =>
				this.#scanFilesystem(rootPath as string, (onEvent as { __channel: number }).__channel),
			scan_smb_share: ({ host, share }) => this.#scanShare(`${host}/${share}`),
			register_smb_credentials: () => null,
			forget_smb_credentials: () => null,
			'plugin:secrets|get': ({ key }) => this.#secrets.get(key as string) ?? null,
			'plugin:secrets|set': ({ key, value }) => void this.#secrets.set(key as string, value as string),
			'plugin:secrets|delete': ({ key }) => void this.#secrets.delete(key as string)
		});
	}

	uninstall() {
		this.#host.uninstall();
	}

	/** The media server numbers its containers and items anew, as after a rebuild of its database. */
	renumber() {
		const server = this.libraries.m;
		server.folders = new Map(
			[...server.folders.values()].map((disc) => [`64$${++this.#counter + 100}`, disc])
		);
		this.#items.clear();
	}

	/**
	 * The media server rebuilds its database as MiniDLNA does: containers and items numbered in the order
	 * its scan meets them, from the start again, so that an album removed or added shifts every later one
	 * into the ids the one before it had, and albums met in another order swap theirs.
	 */
	rebuildServer(order: Disc[] = [...this.libraries.m.folders.values()]) {
		this.libraries.m.folders = new Map(order.map((disc, i) => [`1$7$${i}`, disc]));
		this.#items.clear();
		let item = 0;
		for (const [id, disc] of this.libraries.m.folders) {
			for (const file of disc.files) this.#items.set(`${id}|${file.name}`, ++item);
		}
		this.#itemCounter = Math.max(this.#itemCounter, item);
	}

	/** The name a track's reference ends with: the file's, or a media server's item of it. */
	fileRef(library: WorldLibrary, path: string, file: DiscFile): string {
		return library.type === 'dlna' ? `${this.#itemNumber(path, file.name)}.flac` : file.name;
	}

	#itemNumber(container: string, name: string): number {
		const key = `${container}|${name}`;
		if (!this.#items.has(key)) this.#items.set(key, ++this.#itemCounter);
		return this.#items.get(key)!;
	}

	/** The media server's ContentDirectory: object 1 holds "Album", which holds the album containers. */
	browse(objectId: string, start: number, count: number) {
		const server = this.libraries.m;
		const entry = (tag: string, id: string, parent: string, title: string, upnpClass: string, res = '') =>
			`<${tag} id="${id}" parentID="${parent}"><dc:title>${title}</dc:title><upnp:class>${upnpClass}</upnp:class>${res}</${tag}>`;
		let children: string[];
		if (objectId === '1') children = [entry('container', '7', '1', 'Album', 'object.container')];
		else if (objectId === '7') {
			children = [...server.folders].map(([id, disc]) =>
				entry('container', id, '7', disc.album, 'object.container.album.musicAlbum')
			);
		} else {
			const disc = server.folders.get(objectId);
			children = (disc?.files ?? []).map((file) => {
				const url = `${MEDIA_SERVER}/MediaItems/${this.#itemNumber(objectId, file.name)}.flac`;
				const res = `<res size="1000" duration="0:03:20">${url}</res>`;
				return entry(
					'item',
					`${objectId}$${file.name}`,
					objectId,
					file.title,
					'object.item.audioItem.musicTrack',
					res
				);
			});
		}
		const page = children.slice(start, start + count);
		const didl = `<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">${page.join('')}</DIDL-Lite>`;
		return { Result: didl, NumberReturned: String(page.length), TotalMatches: String(children.length) };
	}

	/** A new name, never used before in this world. */
	fresh(name: string): string {
		return `${name.replace(/ ~\d+$/, '')} ~${++this.#counter}`;
	}

	key(library: WorldLibraryKey, path: string) {
		return `${library}|${path}`;
	}

	/** Every album folder of every library, in a fixed order. */
	allFolders(): { library: WorldLibrary; path: string; disc: Disc }[] {
		return Object.values(this.libraries).flatMap((library) =>
			[...library.folders.entries()]
				.sort(([a], [b]) => (a < b ? -1 : 1))
				.map(([path, disc]) => ({ library, path, disc }))
		);
	}

	#scanFilesystem(rootPath: string, channel: number) {
		const found = Object.values(this.libraries)
			.filter((library) => library.type === 'filesystem')
			.flatMap((library) =>
				[...library.folders.entries()].map(([path, disc]) => ({ full: `${library.root}/${path}`, disc }))
			)
			.filter(({ full }) => full === rootPath || full.startsWith(`${rootPath}/`));
		const isRoot = Object.values(this.libraries).some((library) => library.root === rootPath);
		if (found.length === 0 && !isRoot) throw `No such file or directory (os error 2): ${rootPath}`;
		for (const { full, disc } of found) this.#host.send(channel, scannedFolder(full, disc));
		return {
			total_folders: found.length,
			total_files: found.reduce((sum, { disc }) => sum + disc.files.length, 0)
		};
	}

	#scanShare(root: string) {
		const library = Object.values(this.libraries).find((each) => each.root === root);
		if (!library)
			throw { message: `SMB scan failed: no share ${root}`, source: 'halvix', context: 'smb_scan' };
		return { folders: [...library.folders.entries()].map(([path, disc]) => scannedFolder(path, disc)) };
	}

	/** Where a track's address points: its library, folder and file name. */
	#locate(href: string): { library: WorldLibrary; path: string; name: string } | undefined {
		const split = (path: string) => ({
			path: path.slice(0, path.lastIndexOf('/')),
			name: path.slice(path.lastIndexOf('/') + 1)
		});
		if (href.startsWith('file://')) {
			const full = href.slice('file://'.length);
			const library = Object.values(this.libraries).find(
				(each) => each.type === 'filesystem' && full.startsWith(`${each.root}/`)
			);
			return library && { library, ...split(full.slice(library.root.length + 1)) };
		}
		if (href.startsWith(`${MEDIA_SERVER}/MediaItems/`)) {
			const server = this.libraries.m;
			const number = Number.parseInt(href.slice(`${MEDIA_SERVER}/MediaItems/`.length), 10);
			for (const [id, disc] of server.folders) {
				const file = disc.files.find((each) => this.#items.get(`${id}|${each.name}`) === number);
				if (file) return { library: server, path: id, name: file.name };
			}
			return undefined;
		}
		const proxy = `${SmbProxyEndpoint.baseUrl}/smb/`;
		if (!href.startsWith(proxy)) return undefined;
		const [libraryId, ...segments] = href.slice(proxy.length).split('/');
		const library = Object.values(this.libraries).find((each) => each.libraryId === libraryId);
		return library && { library, ...split(segments.map(decodeURIComponent).join('/')) };
	}

	/** The tag reader's answer for the items of one folder read. */
	async readTags(items: TagSourceItem[]): Promise<PromiseSettledResult<IAudioMetadata>[]> {
		this.beforeRead?.();
		const located = items.map((item) => this.#locate(item.href));
		const folders = new Map<string, { library: WorldLibrary; path: string; disc?: Disc; failed: boolean }>();
		for (const place of located) {
			if (!place) continue;
			const key = this.key(place.library.key, place.path);
			if (folders.has(key)) continue;
			const failure = this.failures.get(key);
			if (failure === 'once') this.failures.delete(key);
			if (failure) this.failedReads.push(key);
			folders.set(key, {
				...place,
				disc: place.library.folders.get(place.path),
				failed: failure !== undefined
			});
		}
		const answers = located.map((place): PromiseSettledResult<IAudioMetadata> => {
			const folder = place && folders.get(this.key(place.library.key, place.path));
			const at = folder?.disc?.files.findIndex((file) => file.name === place!.name) ?? -1;
			if (!folder || at < 0) return { status: 'rejected', reason: new Error('HTTP 404 Not Found') };
			if (folder.failed) return { status: 'rejected', reason: new Error('HTTP 503 Service Unavailable') };
			return { status: 'fulfilled', value: fileTags(folder.disc!, at) };
		});
		for (const [key, { library, path, disc }] of folders) {
			if (!disc) continue;
			const mine = answers.filter(
				(_, i) => located[i] && this.key(located[i].library.key, located[i].path) === key
			);
			const ok = mine.every((answer) => answer.status === 'fulfilled');
			const names = located.filter((place) => place && this.key(place.library.key, place.path) === key);
			const read = new Set(names.map((place) => place!.name));
			const before = this.#filesRead.get(key);
			const adds =
				ok &&
				before?.disc === disc.id &&
				before.version === disc.version &&
				![...read].some((name) => before.names.has(name));
			const files = adds ? new Set([...before!.names, ...read]) : read;
			this.#filesRead.set(key, { disc: disc.id, version: disc.version, names: ok ? files : new Set() });
			const full = ok && disc.files.every((file) => files.has(file.name));
			const { id, version, release } = disc;
			this.reads.push({ library: library.key, path, disc: id, version, release, full, ok });
		}
		return answers;
	}
}

function scannedFolder(path: string, disc: Disc) {
	const title = path.slice(path.lastIndexOf('/') + 1);
	const items = disc.files.map(({ name }) => ({
		id: `${path}/${name}`,
		title: name,
		path: `${path}/${name}`
	}));
	return { id: path, title, path, items };
}

/** The tags of a disc's file as the tag reader hands them on. */
function fileTags(disc: Disc, at: number): IAudioMetadata {
	const file = disc.files[at];
	const { release } = disc;
	// Each disc of a release has tracks of its own.
	const at1 = ((disc.discNumber ?? 1) - 1) * 50 + at + 1;
	const ids = release && {
		musicbrainz_releasegroupid: mbid('group', release.group),
		musicbrainz_albumid: mbid('release', release.release),
		musicbrainz_albumartistid: [mbid('artist', release.group)],
		musicbrainz_artistid: [mbid('artist', release.group)],
		...(!disc.untaggedTracks && {
			musicbrainz_trackid: mbid('track', release.release * 100 + at1),
			musicbrainz_recordingid: mbid('recording', release.group * 100 + at1)
		})
	};
	const common = {
		title: file.title,
		artist: disc.albumartist,
		artists: [disc.albumartist],
		album: disc.album,
		albumartist: disc.albumartist,
		track: { no: at + 1, of: disc.files.length },
		disk: { no: disc.discNumber ?? 1, of: disc.discCount ?? 1 },
		...ids
	};
	const format = {
		duration: file.seconds,
		container: 'FLAC',
		codec: 'FLAC',
		sampleRate: 44100,
		numberOfChannels: 2,
		lossless: true,
		bitrate: 900_000
	};
	return { common, format, native: {} } as unknown as IAudioMetadata;
}

/** The world of the running test, whose files the tag reader's stand-in reads. */
export const active: { world?: World } = {};

export function readWorldTags(items: TagSourceItem[]): Promise<PromiseSettledResult<IAudioMetadata>[]> {
	return active.world!.readTags(items);
}

/** The media server's device client, whatever description address it is made for. */
export function mediaServerClient() {
	return {
		callAction: async (_service: string, action: string, args: Record<string, unknown>) => {
			if (action !== 'Browse') throw new Error(`No action ${action}`);
			return active.world!.browse(
				String(args.ObjectID),
				Number(args.StartingIndex),
				Number(args.RequestedCount)
			);
		}
	};
}

/** The matching screens' and the enrichment's MusicBrainz answers, from the catalogue of GROUPS. */
export const catalogue: { beforeLookup?: () => Promise<void> } = {};

function releaseSummary(release: number): ReleaseSummary {
	const group = Math.floor(release / 10);
	const tracks = Array.from({ length: 5 }, (_, i) => ({
		id: mbid('track', release * 100 + i + 1),
		position: i + 1,
		number: String(i + 1),
		title: `Recording ${group}.${i + 1}`,
		length: 200_000,
		recording: {
			id: mbid('recording', group * 100 + i + 1),
			title: `Recording ${group}.${i + 1}`,
			length: 200_000
		}
	}));
	return {
		id: mbid('release', release),
		title: `Release ${release}`,
		date: `${2000 + group}-01-01`,
		country: 'GB',
		status: 'Official',
		barcode: '',
		packaging: '',
		media: [{ position: 1, format: 'CD', tracks }]
	};
}

function known(id: string, kind: 'group' | 'release'): number {
	const n = numberOf(id);
	const group = kind === 'group' ? n : Math.floor(n / 10);
	if (!GROUPS.includes(group) || (kind === 'release' && !releasesOf(group).includes(n))) {
		throw new Error(`MusicBrainz 404: no ${kind} ${id}`);
	}
	return n;
}

export async function getReleaseGroupWithReleases(
	id: string
): Promise<{ releaseGroup: ReleaseGroupSummary; releases: ReleaseSummary[] }> {
	const hook = catalogue.beforeLookup;
	catalogue.beforeLookup = undefined;
	await hook?.();
	const group = known(id, 'group');
	const artistCredits = [
		{ name: `Credited ${group}`, artist: { id: mbid('artist', group), name: `Credited ${group}` } }
	];
	return {
		releaseGroup: {
			id,
			title: `Group ${group}`,
			primaryType: 'Album',
			'primary-type': 'Album',
			'secondary-types': [],
			firstReleaseDate: `${2000 + group}-01-01`,
			artistCredit: `Credited ${group}`,
			artistCredits,
			genres: [],
			tags: []
		},
		releases: releasesOf(group).map(releaseSummary)
	};
}

export async function getReleaseRecordings(
	id: string
): Promise<{ release: ReleaseSummary; recordings: RecordingRow[] }> {
	const release = releaseSummary(known(id, 'release'));
	const recordings = release.media[0].tracks!.map((track) => ({
		id: track.recording!.id,
		trackId: track.id,
		title: track.title,
		position: track.position,
		diskNumber: 1,
		length: track.length
	}));
	return { release, recordings };
}
