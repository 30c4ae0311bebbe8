// The ContentDirectory walker over a stand-in client: every container paged through to its end (the
// server's total, or an empty page where it gives none), a failed page or a listing past the safety bound
// failing the walk, depth first to the chosen level, and a track walk paged the same; servers whose totals
// or pages say otherwise than their content, or whose content changes during the walk.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { UpnpDeviceClient } from '$lib/devices/upnp-client';
import { createDlnaBrowser, MAX_CHILDREN } from './dlna-browser';

type Node = { id: string; class: string; children?: Node[]; url?: string };

const ALBUM = 'object.container.album.musicAlbum';
const TRACK = 'object.item.audioItem.musicTrack';

const tracks = (album: string, count: number): Node[] =>
	Array.from({ length: count }, (_, i) => ({
		id: `${album}-${i + 1}`,
		class: TRACK,
		url: `http://s/MediaItems/${album}-${i + 1}.flac`
	}));

const tree: Node[] = [
	{
		id: 'a',
		class: ALBUM,
		children: [
			{ id: 'a1', class: TRACK, url: 'http://s/MediaItems/1.flac' },
			{
				id: 'a-cd2',
				class: 'object.container.storageFolder',
				children: [{ id: 'a2', class: TRACK, url: 'http://s/MediaItems/2.flac' }]
			}
		]
	},
	{
		id: 'b',
		class: 'object.container.storageFolder',
		children: [{ id: 'b-x', class: ALBUM }]
	}
];

// Elsewhere on the server: a shelf of more albums than 20 pages of 100 hold, and a box set of more tracks
// than a page of 200.
const shelf: Node = {
	id: 'shelf',
	class: 'object.container.storageFolder',
	children: Array.from({ length: 2150 }, (_, i) => ({ id: `shelf-${i + 1}`, class: ALBUM }))
};
const box: Node = { id: 'box', class: ALBUM, children: tracks('box', 230) };

function find(nodes: Node[], id: string): Node | undefined {
	for (const node of nodes) {
		if (node.id === id) return node;
		const below = find(node.children ?? [], id);
		if (below) return below;
	}
}

function didlOf(parent: string, nodes: Node[]): string {
	const body = nodes
		.map((n) =>
			n.url
				? `<item id="${n.id}" parentID="${parent}"><dc:title>${n.id}</dc:title><upnp:class>${n.class}</upnp:class><res size="10">${n.url}</res></item>`
				: `<container id="${n.id}" parentID="${parent}"><dc:title>${n.id}</dc:title><upnp:class>${n.class}</upnp:class></container>`
		)
		.join('');
	return `<DIDL-Lite xmlns:dc="dc" xmlns:upnp="upnp">${body}</DIDL-Lite>`;
}

interface ServerKind {
	/** The first entry whose page fails. */
	failPage?: number;
	/** Whether answers carry TotalMatches, as most servers' do. */
	totals?: boolean;
	/** The most entries one answer holds, whatever was asked. */
	cap?: number;
	/** A broken server that answers every request from the first child on. */
	ignoresStart?: boolean;
	/** A broken server whose total is the count of the page it answers. */
	pageTotal?: boolean;
	/** A broken server that gives 0 as its total, whatever it holds. */
	zeroTotal?: boolean;
	/** A broken server that makes up new children for every request, without end. */
	endless?: boolean;
	/** Whether the server's answer to a request from this entry comes back empty, its total as ever. */
	glitch?: (start: number) => boolean;
	/** Containers of this server beside the usual ones. */
	extra?: Node[];
	/** What the server's own indexer changes in a container's children just before it answers a request. */
	change?: (children: Node[], start: number) => void;
}

function standIn({
	failPage,
	totals = true,
	cap = Infinity,
	ignoresStart = false,
	pageTotal = false,
	zeroTotal = false,
	endless = false,
	glitch,
	extra = [],
	change
}: ServerKind = {}) {
	const callAction = vi.fn(async (_service: string, _action: string, args: Record<string, unknown>) => {
		const start = ignoresStart ? 0 : Number(args.StartingIndex);
		if (start === failPage) throw new Error('ETIMEDOUT');
		const id = String(args.ObjectID);
		const count = Number(args.RequestedCount);
		const children = id === '0' ? tree : (find([...extra, ...tree, shelf, box], id)?.children ?? []);
		change?.(children, start);
		const page = glitch?.(start)
			? []
			: endless
				? Array.from({ length: count }, (_, i) => ({ id: `${id}-${start + i}`, class: ALBUM }))
				: children.slice(start, start + Math.min(cap, count));
		const total = zeroTotal ? 0 : pageTotal ? page.length : children.length;
		return {
			Result: didlOf(String(args.ObjectID), page),
			NumberReturned: String(page.length),
			...(totals ? { TotalMatches: String(total) } : {})
		};
	});
	return { client: { callAction } as unknown as UpnpDeviceClient, callAction };
}

/** The starting index of every request for one container, in order. */
const startsFor = (callAction: ReturnType<typeof standIn>['callAction'], objectId: string) =>
	callAction.mock.calls
		.filter(([, , args]) => args.ObjectID === objectId)
		.map(([, , args]) => args.StartingIndex);

/** A server's glitch: the first request from `entry` comes back empty. */
const once = (entry: number) => {
	let done = false;
	return (start: number) => !done && start === entry && (done = true);
};

const walk = async <T>(items: AsyncIterable<T>) => {
	const all: T[] = [];
	for await (const item of items) all.push(item);
	return all;
};

describe('iterateFolders', () => {
	it('goes depth first, asking one page of 100 where the children fit in it, once the server has given a total beyond a page', async () => {
		const { client, callAction } = standIn();
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		await walk(browser.iterateFolders({ objectId: 'shelf', maxLevel: 1 }));
		const folders = await walk(browser.iterateFolders({ objectId: '0' }));
		expect(folders.map((f) => [f.id, f.level, f.parentID])).toEqual([
			['a', 1, '0'],
			['a-cd2', 2, 'a'],
			['b', 1, '0'],
			['b-x', 2, 'b']
		]);
		expect(
			callAction.mock.calls.filter(([, , args]) => args.ObjectID === '0').map(([, , args]) => args)
		).toEqual([
			{
				ObjectID: '0',
				BrowseFlag: 'BrowseDirectChildren',
				Filter: '*',
				StartingIndex: 0,
				RequestedCount: 100,
				SortCriteria: ''
			}
		]);
	});

	it.each([
		['gives its total', {}, Array.from({ length: 22 }, (_, i) => i * 100)],
		[
			'gives no total, ending on an empty page',
			{ totals: false },
			[...Array.from({ length: 22 }, (_, i) => i * 100), 2150]
		],
		['answers 50 at most, giving its total', { cap: 50 }, Array.from({ length: 43 }, (_, i) => i * 50)],
		[
			'answers 50 at most, giving 0 as its total',
			{ cap: 50, zeroTotal: true },
			Array.from({ length: 44 }, (_, i) => i * 50)
		],
		[
			"answers 50 at most, giving each page's own count as its total",
			{ cap: 50, pageTotal: true },
			Array.from({ length: 44 }, (_, i) => i * 50)
		],
		[
			'gives an empty page once before its total, walked again',
			{ glitch: once(1000) },
			[...Array.from({ length: 11 }, (_, i) => i * 100), ...Array.from({ length: 22 }, (_, i) => i * 100)]
		]
	])('lists every one of 2150 albums from a server that %s', async (_, kind: ServerKind, starts) => {
		const { client, callAction } = standIn(kind);
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		const albums = await walk(browser.iterateFolders({ objectId: 'shelf', maxLevel: 1 }));
		expect(albums.map((f) => f.id)).toEqual(shelf.children!.map((n) => n.id));
		expect(startsFor(callAction, 'shelf')).toEqual(starts);
	});

	it('fails the walk of a server that gives an empty page before its total in each of 3 walks', async () => {
		const { client, callAction } = standIn({ glitch: (start) => start === 1000 });
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		await expect(walk(browser.iterateFolders({ objectId: 'shelf', maxLevel: 1 }))).rejects.toThrow(
			'DLNA listing of container shelf ended with an empty page at entry 1000 of 2150 in each of 3 walks'
		);
		expect(startsFor(callAction, 'shelf').filter((start) => start === 1000)).toHaveLength(3);
	});

	it('fails with the page that could not be read, leaving no folder out unsaid', async () => {
		const { client, callAction } = standIn({ failPage: 100 });
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		await expect(walk(browser.iterateFolders({ objectId: 'shelf', maxLevel: 1 }))).rejects.toThrow(
			'DLNA listing of container shelf from entry 100 failed: ETIMEDOUT'
		);
		// Nothing is asked after the failed page.
		expect(startsFor(callAction, 'shelf')).toEqual([0, 100]);
	});

	// A thousand pages are read and parsed on the way to the bound.
	it(
		'fails a listing that passes the safety bound instead of stopping short',
		{ timeout: 60_000 },
		async () => {
			const { client, callAction } = standIn({ endless: true, totals: false });
			const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
			await expect(walk(browser.iterateFolders({ objectId: 'shelf', maxLevel: 1 }))).rejects.toThrow(
				`DLNA listing of container shelf passes ${MAX_CHILDREN} entries`
			);
			expect(callAction).toHaveBeenCalledTimes(MAX_CHILDREN / 100);
		}
	);

	it('yields only the folder class and stops at the level asked', async () => {
		const browser = createDlnaBrowser({ deviceClient: standIn().client, libraryId: 'lib' });
		const albums = await walk(browser.iterateFolders({ folderClass: ALBUM }));
		expect(albums.map((f) => f.id)).toEqual(['a', 'b-x']);
		const top = await walk(browser.iterateFolders({ maxLevel: 1 }));
		expect(top.map((f) => f.id)).toEqual(['a', 'b']);
	});
});

// Servers that answer otherwise than the total they give, or whose content changes while they are walked: a
// shelf of 250 albums, walked as a scan walks it.
describe('iterateFolders over a server that misbehaves', () => {
	beforeAll(() => {
		vi.spyOn(console, 'info').mockImplementation(() => {});
	});
	let made = 0;
	const album = (): Node => ({ id: `new-${++made}`, class: ALBUM });
	const freshShelf = (): Node => ({
		id: 'moving',
		class: 'object.container.storageFolder',
		children: Array.from({ length: 250 }, (_, i) => ({ id: `moving-${i + 1}`, class: ALBUM }))
	});
	/** The server's indexer changes the shelf once, between the first and the second page of the walk. */
	const betweenPages = (edit: (children: Node[]) => void) => (): ServerKind['change'] => {
		let changed = false;
		return (children, start) => {
			if (start === 0 || changed) return;
			changed = true;
			edit(children);
		};
	};
	const noChange = () => undefined;

	it.each([
		["gives each page's own count as its total", { pageTotal: true }, noChange, [0, 100, 200]],
		[
			'loses an album between two pages',
			{},
			betweenPages((children) => children.splice(10, 1)),
			[0, 100, 0, 100, 200]
		],
		[
			'gains an album at the front between two pages',
			{},
			betweenPages((children) => children.unshift(album())),
			[0, 100, 0, 100, 200]
		],
		[
			'loses more albums between two pages than the walk has still to list',
			{},
			betweenPages((children) => children.splice(0, 160)),
			[0, 100, 0]
		]
	])(
		'lists each album the server holds once, from a server that %s',
		async (_, kind: ServerKind, change, starts) => {
			const shelf = freshShelf();
			const { client, callAction } = standIn({ ...kind, extra: [shelf], change: change() });
			const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
			const albums = await walk(browser.iterateFolders({ objectId: 'moving', maxLevel: 1 }));
			expect(albums.map((f) => f.id)).toEqual(shelf.children!.map((n) => n.id));
			expect(startsFor(callAction, 'moving')).toEqual(starts);
		}
	);

	it('lists each album once from a server that gives no total and gains an album at the front', async () => {
		const shelf = freshShelf();
		const before = shelf.children!.map((n) => n.id);
		const change = betweenPages((children) => children.unshift(album()))();
		const { client, callAction } = standIn({ totals: false, extra: [shelf], change });
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		const albums = await walk(browser.iterateFolders({ objectId: 'moving', maxLevel: 1 }));
		// Without a total the change cannot be seen: the album shifted onto the second page is kept once, and
		// the new one is listed by the next walk.
		expect(albums.map((f) => f.id)).toEqual(before);
		expect(startsFor(callAction, 'moving')).toEqual([0, 100, 200, 251]);
	});

	it.each([
		[
			'ignores StartingIndex, giving the right total',
			{ ignoresStart: true },
			noChange,
			'DLNA listing of container moving from entry 100 brings only entries listed before: the server may not honour StartingIndex',
			[0, 100]
		],
		[
			'ignores StartingIndex and gives no total',
			{ ignoresStart: true, totals: false },
			noChange,
			'DLNA listing of container moving from entry 100 brings only entries listed before: the server may not honour StartingIndex',
			[0, 100]
		],
		[
			'gains an album between every two pages',
			{},
			(): ServerKind['change'] => (children, start) => {
				if (start > 0) children.unshift(album());
			},
			'DLNA listing of container moving changed during each of 3 walks: its total went from 252 to 253',
			[0, 100, 0, 100, 0, 100]
		]
	])('fails the walk of a server that %s', async (_, kind: ServerKind, change, error, starts) => {
		const { client, callAction } = standIn({ ...kind, extra: [freshShelf()], change: change() });
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		await expect(walk(browser.iterateFolders({ objectId: 'moving', maxLevel: 1 }))).rejects.toThrow(error);
		expect(startsFor(callAction, 'moving')).toEqual(starts);
	});
});

describe('iterate', () => {
	it('yields the items and folders below a container with their res values, a page of 200 each', async () => {
		const { client, callAction } = standIn();
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		const entries = await walk(browser.iterate({ objectId: 'a' }));
		expect(entries.map((e) => e.id)).toEqual(['a1', 'a-cd2', 'a2']);
		expect(entries[0]).toMatchObject({ href: 'http://s/MediaItems/1.flac', size: 10, libraryId: 'lib' });
		expect(entries[2]).toMatchObject({ parent: { id: 'a-cd2' } });
		// Past a short page whose total is its own count, once more, as the server may cap its pages; not
		// past one shorter than a page it answered before.
		expect(callAction.mock.calls.map(([, , args]) => [args.ObjectID, args.StartingIndex])).toEqual([
			['a', 0],
			['a', 2],
			['a-cd2', 0]
		]);
		expect(new Set(callAction.mock.calls.map(([, , args]) => args.RequestedCount))).toEqual(new Set([200]));
	});

	it.each([
		['gives its total', {}, [0, 200]],
		["gives each page's own count as its total", { pageTotal: true }, [0, 200]],
		[
			"answers 50 at most, giving each page's own count as its total",
			{ pageTotal: true, cap: 50 },
			[0, 50, 100, 150, 200]
		]
	])(
		'lists a box set of more than 200 tracks whole, page after page, from a server that %s',
		async (_, kind: ServerKind, starts) => {
			const { client, callAction } = standIn(kind);
			const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
			const entries = await walk(browser.iterate({ objectId: 'box' }));
			expect(entries.map((e) => e.id)).toEqual(box.children!.map((n) => n.id));
			expect(startsFor(callAction, 'box')).toEqual(starts);
		}
	);
});
