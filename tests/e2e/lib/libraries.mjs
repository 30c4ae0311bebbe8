// Libraries made and filled in the page, as its library screens do: a folder library, a media server's
// library added by its description's address, the scan and ingest jobs that read a library's albums in, the
// jobs a button of its screen starts, an ingested album played from its screen, and an album read again
// from its files by its screen's advanced actions.
import { waitFor } from './harness.mjs';

/** A folder library over `rootPath`, the folder allowed first as the folder picker does; its id. */
export function createFolderLibrary(app, rootPath, friendlyName) {
	return app.inPage(
		`await hooks.Ingest.allowFolder({ path: args[0] });
		 return hooks.Sources.createFilesystemLibrary({ rootPath: args[0], friendlyName: args[1] });`,
		rootPath,
		friendlyName
	);
}

/** A library of the media server whose description lies at `location`, on the loopback; its id. */
export function createDlnaLibrary(app, location) {
	return app.inPage(
		`const { Sources, createUpnpDeviceClient } = hooks;
		 const device = await createUpnpDeviceClient({ url: args[0] }).getDeviceDescription();
		 return Sources.createDlnaLibrary({ device, ip: '127.0.0.1', friendlyName: device.friendlyName });`,
		location
	);
}

/** Runs the library's scan job, then its ingest job; how each ended. */
export function scanAndIngest(app, libraryId) {
	return app.inPage(
		`const { Ingest } = hooks;
		 const summary = (job) => ({ type: job.type, status: job.status, result: job.result ?? null, errors: job.errors,
			error: job.error?.message ?? null });
		 const scan = await Ingest.enqueueScanJob({ libraryId: args[0] }).finished;
		 const ingest = await Ingest.enqueueIngestJob({ libraryId: args[0] }).finished;
		 return [summary(scan), summary(ingest)];`,
		libraryId
	);
}

/** Opens the screen of the album titled `title` and clicks its Play once the button is enabled. */
export async function playAlbumByTitle(app, title) {
	const albumId = await app.inPage(
		'return (await hooks.db.albums.filter((a) => a.title === args[0]).first()).albumId;',
		title
	);
	await app.goto(`/app/album/${encodeURIComponent(albumId)}`);
	const play = '#album-actions [aria-label=Play]';
	await waitFor(() => app.session.execute(`return document.querySelector('${play}')?.disabled === false;`), {
		what: 'Play enabled'
	});
	await app.session.click(await app.session.find(play));
}

/** Opens the album's screen and clicks "Re-ingest file metadata" among its advanced actions. */
export async function reingestFromAlbumScreen(app, albumId) {
	const execute = (script) => app.session.execute(script);
	await app.inPage('await hooks.goto(args[0]);', `/app/album/${encodeURIComponent(albumId)}`);
	await waitFor(() => execute(`return !!document.querySelector('[data-testid=advanced-toggle]');`), {
		what: 'the album screen'
	});
	await execute(`document.querySelector('[data-testid=advanced-toggle]').click();`);
	await waitFor(
		() =>
			execute(`const button = [...document.querySelectorAll('button')]
				.find((b) => b.textContent.trim() === 'Re-ingest file metadata');
			  button?.click();
			  return !!button;`),
		{ what: 'the re-ingest button' }
	);
}

/**
 * Clicks the button `testId` on the library's screen and resolves once the jobs it starts have ended, the
 * first of the `types` and each one that chains the next, with how each ended (null for one not queued).
 */
export async function runLibraryJobs(app, libraryId, testId, types) {
	const execute = (script, ...args) => app.session.execute(script, ...args);
	await app.inPage('await hooks.goto(args[0]);', `/app/library/${encodeURIComponent(libraryId)}`);
	const button = `[data-testid="${testId}"]`;
	await waitFor(() => execute(`return document.querySelector('${button}')?.disabled === false;`), {
		what: `the button ${testId}`
	});
	// Watched from inside the page, every turn, so that no job comes and goes between two looks.
	await execute(
		`const { listJobs } = window.__halvixTest.Ingest;
		const [libraryId, [first, ...chained]] = arguments;
		window.__jobs = (async () => {
			let job;
			while (!(job = listJobs({ libraryId }).find((j) => j.type === first)))
				await new Promise((resolve) => setTimeout(resolve));
			const statuses = [(await job.finished).status];
			for (const type of chained) {
				await Promise.resolve();
				const next = listJobs({ libraryId }).find((j) => j.type === type);
				statuses.push(next ? (await next.finished).status : null);
			}
			return statuses;
		})();`,
		libraryId,
		types
	);
	await app.session.click(await app.session.find(button));
	return app.inPage('return await window.__jobs;');
}
