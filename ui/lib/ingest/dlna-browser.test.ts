// The ContentDirectory walker over a stand-in client: every container paged through to its end (the
// server's total, or a short page where it gives none), a failed page or a listing past the safety bound
// failing the walk, depth first to the chosen level, and a track walk paged the same.
import { describe, expect, it, vi } from 'vitest';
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
}

function standIn({ failPage, totals = true, cap = Infinity, ignoresStart = false }: ServerKind = {}) {
	const callAction = vi.fn(async (_service: string, _action: string, args: Record<string, unknown>) => {
		const start = ignoresStart ? 0 : Number(args.StartingIndex);
		if (start === failPage) throw new Error('ETIMEDOUT');
		const id = String(args.ObjectID);
		const children = id === '0' ? tree : (find([...tree, shelf, box], id)?.children ?? []);
		const page = children.slice(start, start + Math.min(cap, Number(args.RequestedCount)));
		return {
			Result: didlOf(String(args.ObjectID), page),
			NumberReturned: String(page.length),
			...(totals ? { TotalMatches: String(children.length) } : {})
		};
	});
	return { client: { callAction } as unknown as UpnpDeviceClient, callAction };
}

/** The starting index of every request for one container, in order. */
const startsFor = (callAction: ReturnType<typeof standIn>['callAction'], objectId: string) =>
	callAction.mock.calls
		.filter(([, , args]) => args.ObjectID === objectId)
		.map(([, , args]) => args.StartingIndex);

const walk = async <T>(items: AsyncIterable<T>) => {
	const all: T[] = [];
	for await (const item of items) all.push(item);
	return all;
};

describe('iterateFolders', () => {
	it('goes depth first, asking one page of 100 where the children fit in it', async () => {
		const { client, callAction } = standIn();
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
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
			'gives no total, ending on a short page',
			{ totals: false },
			Array.from({ length: 22 }, (_, i) => i * 100)
		],
		['answers 50 at most, giving its total', { cap: 50 }, Array.from({ length: 43 }, (_, i) => i * 50)]
	])('lists every one of 2150 albums from a server that %s', async (_, kind: ServerKind, starts) => {
		const { client, callAction } = standIn(kind);
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		const albums = await walk(browser.iterateFolders({ objectId: 'shelf', maxLevel: 1 }));
		expect(albums.map((f) => f.id)).toEqual(shelf.children!.map((n) => n.id));
		expect(startsFor(callAction, 'shelf')).toEqual(starts);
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
			const { client, callAction } = standIn({ ignoresStart: true, totals: false });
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

describe('iterate', () => {
	it('yields the items and folders below a container with their res values, a page of 200 each', async () => {
		const { client, callAction } = standIn();
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		const entries = await walk(browser.iterate({ objectId: 'a' }));
		expect(entries.map((e) => e.id)).toEqual(['a1', 'a-cd2', 'a2']);
		expect(entries[0]).toMatchObject({ href: 'http://s/MediaItems/1.flac', size: 10, libraryId: 'lib' });
		expect(entries[2]).toMatchObject({ parent: { id: 'a-cd2' } });
		expect(callAction.mock.calls.map(([, , args]) => [args.ObjectID, args.RequestedCount])).toEqual([
			['a', 200],
			['a-cd2', 200]
		]);
	});

	it('lists a box set of more than 200 tracks whole, page after page', async () => {
		const { client, callAction } = standIn();
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		const entries = await walk(browser.iterate({ objectId: 'box' }));
		expect(entries.map((e) => e.id)).toEqual(box.children!.map((n) => n.id));
		expect(startsFor(callAction, 'box')).toEqual([0, 200]);
	});
});
